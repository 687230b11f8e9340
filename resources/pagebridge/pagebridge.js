// Page side of the render host. Runs at document creation in every frame, before the page's
// own scripts. It reports the new document to the host, puts on window what the host's
// handlers defined there (functions become stubs that call the host synchronously), keeps an
// event channel open for calls and requests from the host, and holds a lifeline request that
// the engine drops when the document goes away.
(function () {
  'use strict';
  const BASE = '__KV_SCHEME__://b/__KV_TOKEN__/';
  const CHUNK = 200000;      // characters of data a request carries (URLs are bounded)
  const MAX_NODES = 20000;   // bound of a DOM snapshot
  const X = XMLHttpRequest;
  const xOpen = X.prototype.open, xSend = X.prototype.send;
  const jsonOut = JSON.stringify, jsonIn = JSON.parse;
  const defineProperty = Object.defineProperty;
  const fnToString = Function.prototype.toString;
  const encode = encodeURIComponent;
  const mirrors = new Map();     // host id -> page object or stub
  const mirrorIds = new WeakMap();
  const fnIds = new WeakMap();   // page function -> id
  const fnTable = new Map();     // id -> page function
  let fnNext = 0, fid = 0, seq = 0;

  function xhr(op, query, async) {
    const x = new X();
    xOpen.call(x, 'GET', BASE + op + query, !!async);
    if (async) return x;
    xSend.call(x);
    return x.responseText;
  }

  function isHigh(c) { return c >= 0xD800 && c <= 0xDBFF; }

  // A synchronous request; long data goes ahead in parts.
  function sync(op, data, extra) {
    let q = '?f=' + fid + '&s=' + (++seq) + (extra || '');
    if (data !== undefined) {
      if (data.length > CHUNK) {
        const pid = ++seq;
        let i = 0;
        while (data.length - i > CHUNK) {
          let j = i + CHUNK;
          if (isHigh(data.charCodeAt(j - 1))) j--;
          xhr('part', '?f=' + fid + '&s=' + (++seq) + '&p=' + pid + '&d=' + encode(data.slice(i, j)));
          i = j;
        }
        q += '&p=' + pid;
        data = data.slice(i);
      }
      q += '&d=' + encode(data);
    }
    return xhr(op, q);
  }

  function declaredName(f) {
    // Only a name written in the source counts; names the engine infers from an assignment
    // (const cb = () => {}) do not.
    let s = '';
    try { s = fnToString.call(f); } catch (e) { return ''; }
    const m = /^\s*(?:async\s+)?function\s*\*?\s*([A-Za-z_$][\w$]*)\s*\(/.exec(s);
    if (m) return m[1];
    const n = typeof f.name === 'string' ? f.name : '';
    if (n && (s.startsWith(n + '(') || s.startsWith('async ' + n + '(') || s.startsWith('*' + n + '(')))
      return n;
    return '';
  }

  function abToB64(buf) {
    const u = new Uint8Array(buf);
    let s = '';
    for (let i = 0; i < u.length; i += 0x8000)
      s += String.fromCharCode.apply(null, u.subarray(i, i + 0x8000));
    return btoa(s);
  }

  function b64ToAb(b) {
    const s = atob(b || '');
    const u = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) u[i] = s.charCodeAt(i);
    return u.buffer;
  }

  function enc(v, depth) {
    switch (typeof v) {
      case 'undefined': return { t: 'u' };
      case 'boolean': return { t: 'b', v: v };
      case 'number':
        if (Number.isInteger(v) && !Object.is(v, -0)) {
          if (v >= -2147483648 && v <= 2147483647) return { t: 'i', v: v };
          if (v >= 0 && v <= 4294967295) return { t: 'ui', v: v };
        }
        return { t: 'd', v: Number.isFinite(v) ? v : String(v) };
      case 'string': return { t: 's', v: v };
      case 'bigint': return { t: 'd', v: Number(v) };
      case 'symbol': return { t: 'u' };
      case 'function': {
        const m = mirrorIds.get(v);
        if (m !== undefined) return { t: 'r', id: m };
        let id = fnIds.get(v);
        if (id === undefined) { id = ++fnNext; fnIds.set(v, id); fnTable.set(id, v); }
        return { t: 'pf', id: id, name: declaredName(v) };
      }
    }
    if (v === null) return { t: 'n' };
    if (v === window) return { t: 'g' };
    const m = mirrorIds.get(v);
    if (m !== undefined) return { t: 'r', id: m };
    if (depth > 32) return { t: 'u' };
    if (v instanceof Date) { const t = v.getTime(); return { t: 'date', v: Number.isFinite(t) ? t : 'NaN' }; }
    if (v instanceof ArrayBuffer) return { t: 'ab', v: abToB64(v) };
    if (Array.isArray(v)) {
      const out = [];
      for (let i = 0; i < v.length; i++) out.push(i in v ? enc(v[i], depth + 1) : 0);
      return { t: 'a', n: v.length, v: out };
    }
    const o = {};
    for (const k of Object.keys(v)) {
      try { o[k] = enc(v[k], depth + 1); } catch (e) { /* a throwing getter is left out */ }
    }
    return { t: 'po', v: o };
  }

  function defineAll(target, props) {
    for (const k in props) {
      const a = props[k][0];
      try {
        defineProperty(target, k, {
          value: dec(props[k][1]), writable: !(a & 1), enumerable: !(a & 2), configurable: !(a & 4)
        });
      } catch (e) { /* a property the page made unchangeable stays */ }
    }
  }

  function stub(id, name) {
    const f = function () { return call(id, this, arguments); };
    try { defineProperty(f, 'name', { value: name }); } catch (e) { }
    mirrors.set(id, f);
    mirrorIds.set(f, id);
    return f;
  }

  function dec(w) {
    if (!w || typeof w !== 'object') return undefined;
    switch (w.t) {
      case 'n': return null;
      case 'b': return !!w.v;
      case 'i': case 'ui': return w.v;
      case 'd': return typeof w.v === 'string' ? Number(w.v) : w.v;
      case 's': return w.v;
      case 'date': return new Date(typeof w.v === 'string' ? NaN : w.v);
      case 'ab': return b64ToAb(w.v);
      case 'a': {
        const a = new Array(w.n || 0);
        const v = w.v || [];
        for (let i = 0; i < v.length; i++) if (v[i] && typeof v[i] === 'object') a[i] = dec(v[i]);
        return a;
      }
      case 'o': {
        let o = mirrors.get(w.id);
        if (o) return o;
        o = {};
        mirrors.set(w.id, o);
        mirrorIds.set(o, w.id);
        defineAll(o, w.p || {});
        return o;
      }
      case 'f': return mirrors.get(w.id) || stub(w.id, w.name || '');
      case 'r': return mirrors.get(w.id);
      case 'pf': return fnTable.get(w.id);
      case 'po': { const o = {}; for (const k in w.v) o[k] = dec(w.v[k]); return o; }
      case 'g': return window;
      default: return undefined;
    }
  }

  function call(id, self, args) {
    const a = [];
    for (let i = 0; i < args.length; i++) a.push(enc(args[i], 0));
    const t = (self === undefined || self === null || self === window) ? { t: 'g' } : enc(self, 0);
    const r = jsonIn(sync('call', jsonOut({ f: id, t: t, a: a })));
    if (r.x !== undefined) throw new Error(r.x);
    return dec(r.r);
  }

  const TEXT_TYPES = { text: 1, password: 1, search: 1, email: 1, url: 1, tel: 1, number: 1 };
  const ATTR_TAGS = { META: 1, INPUT: 1, TEXTAREA: 1, SELECT: 1, BUTTON: 1, FORM: 1, A: 1, IFRAME: 1,
                      FRAME: 1, LINK: 1, BASE: 1, TITLE: 1 };

  function editable(n) {
    if (n.isContentEditable) return true;
    if (n.tagName === 'TEXTAREA') return !n.disabled && !n.readOnly;
    if (n.tagName === 'INPUT') return !!TEXT_TYPES[n.type] && !n.disabled && !n.readOnly;
    return false;
  }

  function snapshot() {
    const nodes = [];
    const act = document.activeElement;
    let focus = -1, head = -1, body = -1;
    const stack = [[document, -1]];
    while (stack.length && nodes.length < MAX_NODES) {
      const top = stack.pop();
      const n = top[0];
      const i = nodes.length;
      const rec = [n.nodeType, n.nodeName, top[1], '', 0, 0, 0, ''];
      if (n.nodeType === 1) {
        rec[3] = n.tagName;
        if (ATTR_TAGS[n.tagName] || n === act || n.parentNode === document.head) {
          const at = {};
          for (const a of n.attributes) at[a.name] = a.value.slice(0, 4096);
          rec[4] = at;
        }
        if (n === act || n.tagName === 'INPUT' || n.tagName === 'TEXTAREA' || n.tagName === 'SELECT') {
          const r = n.getBoundingClientRect();
          rec[5] = [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
        }
        rec[6] = editable(n) ? 1 : 0;
        if (n.tagName === 'INPUT' || n.tagName === 'TEXTAREA') rec[7] = String(n.value).slice(0, 4096);
      }
      nodes.push(rec);
      if (n === act && act !== document.body && act !== document.documentElement) focus = i;
      if (n === document.head) head = i;
      if (n === document.body) body = i;
      const kids = n.childNodes;
      for (let k = kids.length - 1; k >= 0; k--) stack.push([kids[k], i]);
    }
    let sel = '';
    try { sel = String(window.getSelection()).slice(0, 1 << 20); } catch (e) { }
    return { n: nodes, focus: focus, head: head, body: body, title: document.title, url: location.href, sel: sel };
  }

  function handle(e) {
    try {
      if (e.k === 'call') {
        const fn = fnTable.get(e.f);
        if (fn) fn.apply(dec(e.t), (e.a || []).map(dec));
      } else if (e.k === 'js') {
        (0, eval)(e.code);
      } else if (e.k === 'snap') {
        sync('snap', jsonOut(snapshot()), '&r=' + e.r);
      }
    } catch (err) {
      try { console.error(err); } catch (e2) { }
    }
  }

  function pump() {
    const x = xhr('ev', '?f=' + fid + '&s=' + (++seq), true);
    x.onload = function () {
      pump();
      let list = [];
      try { list = jsonIn(x.responseText); } catch (e) { return; }
      for (let i = 0; i < list.length; i++) handle(list[i]);
    };
    xSend.call(x);
  }

  function reportFocus() {
    try { sync('focus', jsonOut(snapshot())); } catch (e) { }
  }

  try {
    const r = jsonIn(sync('ctx', jsonOut({ u: location.href, m: window.top === window ? 1 : 0, n: window.name || '' })));
    fid = r.f;
    defineAll(window, r.g || {});
  } catch (e) {
    return;
  }
  pump();
  xSend.call(xhr('life', '?f=' + fid, true));
  document.addEventListener('focusin', reportFocus, true);
  document.addEventListener('focusout', function (ev) {
    if (ev.relatedTarget) return;
    setTimeout(function () {
      const a = document.activeElement;
      if (!a || a === document.body || a === document.documentElement) reportFocus();
    }, 0);
  }, true);
})();
