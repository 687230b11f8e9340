// Page side of the render host. Runs at document creation in every frame, before the page's
// own scripts. It reports the new document to the host, puts on window what the host's
// handlers defined there (functions become stubs that call the host synchronously), keeps an
// event channel open for calls and requests from the host, and holds a lifeline request that
// the engine drops when the document goes away.
(function () {
  'use strict';
  const BASE = '__KV_SCHEME__://b/__KV_TOKEN__/';
  const MARK = '\u0001kvb:__KV_TOKEN__ ';
  const CHUNK = 200000;      // characters of data a request carries (URLs are bounded)
  const PROMPT_CHUNK = 4000000;
  const MAX_NODES = 20000;   // bound of a DOM snapshot
  // Everything the bridge calls is taken now, before the page's own scripts run: what the page
  // replaces or hooks later never sees a request, its key or an answer.
  const R = Reflect.apply;
  const X = XMLHttpRequest;
  const xOpen = X.prototype.open, xSend = X.prototype.send;
  const xText = Object.getOwnPropertyDescriptor(X.prototype, 'responseText').get;
  const addListener = EventTarget.prototype.addEventListener;
  const ask = window.prompt;
  const sSlice = String.prototype.slice, sCharCode = String.prototype.charCodeAt;
  const jsonOut = JSON.stringify, jsonIn = JSON.parse;
  const defineProperty = Object.defineProperty;
  const hasOwn = Object.prototype.hasOwnProperty;
  const fnToString = Function.prototype.toString;
  const encode = encodeURIComponent;
  const mirrors = new Map();     // host id -> page object or stub
  const mirrorIds = new WeakMap();
  const fnIds = new WeakMap();   // page function -> id
  const fnTable = new Map();     // id -> page function
  const mGet = Map.prototype.get, mSet = Map.prototype.set, mDelete = Map.prototype.delete;
  const wGet = WeakMap.prototype.get, wSet = WeakMap.prototype.set, wDelete = WeakMap.prototype.delete;
  let fnNext = 0, fid = 0, seq = 0, key = '';
  let usePrompt = __KV_PROMPT__;

  function own(o, k) { return o !== null && typeof o === 'object' && R(hasOwn, o, [k]); }

  function xhr(op, query, async) {
    const x = new X();
    R(xOpen, x, ['GET', BASE + op + query, !!async]);
    if (async) return x;
    R(xSend, x, []);
    return R(xText, x, []);
  }

  // One synchronous exchange with the host: by prompt where the engine allows it (answered
  // without a dialog), else by request. null when the prompt was refused.
  function askHost(op, query, data) {
    const r = R(ask, window, [MARK + op + '?' + query, data === undefined ? '' : data]);
    if (r === null || r === undefined) { usePrompt = false; return null; }
    if (R(sCharCode, r, [0]) === 2) return xhr('wait', '?' + query + '&w=' + R(sSlice, r, [1]));
    return r;
  }
  function isHigh(c) { return c >= 0xD800 && c <= 0xDBFF; }

  // A synchronous request; long data goes ahead in parts.
  function sync(op, data, extra) {
    const chunk = usePrompt ? PROMPT_CHUNK : CHUNK;
    let q = 'f=' + fid + '&k=' + key + '&s=' + (++seq) + (extra || '');
    if (data !== undefined && data.length > chunk) {
      const pid = ++seq;
      let i = 0;
      while (data.length - i > chunk) {
        let j = i + chunk;
        if (isHigh(R(sCharCode, data, [j - 1]))) j--;
        const piece = R(sSlice, data, [i, j]);
        const pq = 'f=' + fid + '&k=' + key + '&s=' + (++seq) + '&p=' + pid;
        if (!usePrompt || askHost('part', pq, piece) === null) xhr('part', '?' + pq + '&d=' + encode(piece));
        i = j;
      }
      q += '&p=' + pid;
      data = R(sSlice, data, [i]);
    }
    if (usePrompt) {
      const r = askHost(op, q, data);
      if (r !== null) return r;
    }
    if (data !== undefined) q += '&d=' + encode(data);
    return xhr(op, '?' + q);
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
        const m = R(wGet, mirrorIds, [v]);
        if (m !== undefined) return { t: 'r', id: m };
        let id = R(wGet, fnIds, [v]);
        if (id === undefined) { id = ++fnNext; R(wSet, fnIds, [v, id]); R(mSet, fnTable, [id, { f: v, n: 0 }]); }
        // Counted as sent; the host gives the count back when it holds the function no more.
        R(mGet, fnTable, [id]).n++;
        return { t: 'pf', id: id, name: declaredName(v) };
      }
    }
    if (v === null) return { t: 'n' };
    if (v === window) return { t: 'g' };
    const m = R(wGet, mirrorIds, [v]);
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
          // Never configurable: page code cannot delete or redefine what the bridge put there.
          value: dec(props[k][1]), writable: !(a & 1), enumerable: !(a & 2), configurable: false
        });
      } catch (e) { /* a property the page made unchangeable stays */ }
    }
  }

  function stub(id, name) {
    const f = function () { return call(id, this, arguments); };
    try { defineProperty(f, 'name', { value: name }); } catch (e) { }
    R(mSet, mirrors, [id, f]);
    R(wSet, mirrorIds, [f, id]);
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
        let o = R(mGet, mirrors, [w.id]);
        if (o) return o;
        o = {};
        R(mSet, mirrors, [w.id, o]);
        R(wSet, mirrorIds, [o, w.id]);
        defineAll(o, w.p || {});
        return o;
      }
      case 'oc': { const o = {}; defineAll(o, w.p || {}); return o; }
      case 'f': return R(mGet, mirrors, [w.id]) || stub(w.id, w.name || '');
      case 'r': return R(mGet, mirrors, [w.id]);
      case 'pf': { const e = R(mGet, fnTable, [w.id]); return e ? e.f : undefined; }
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
    if (own(r, 'x')) throw new Error(r.x);
    return own(r, 'r') ? dec(r.r) : undefined;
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
        const entry = R(mGet, fnTable, [e.f]);
        if (entry) R(entry.f, dec(e.t), (e.a || []).map(dec));
      } else if (e.k === 'free') {
        const entry = R(mGet, fnTable, [e.f]);
        if (entry && (entry.n -= e.n) <= 0) {
          R(mDelete, fnTable, [e.f]);
          R(wDelete, fnIds, [entry.f]);
        }
      } else if (e.k === 'js') {
        (0, eval)(e.code);
      } else if (e.k === 'snap') {
        sync('snap', jsonOut(snapshot()), '&r=' + e.r);
      }
    } catch (err) {
      try { console.error(err); } catch (e2) { }
    }
  }

  function deliver(list) {
    for (let i = 0; i < list.length; i++) handle(list[i]);
  }

  function pump() {
    const x = xhr('ev', '?f=' + fid + '&k=' + key + '&s=' + (++seq), true);
    R(addListener, x, ['load', function () {
      pump();
      let list = [];
      try { list = jsonIn(R(xText, x, [])); } catch (e) { return; }
      deliver(list);
    }]);
    R(xSend, x, []);
  }

  function reportFocus() {
    try { sync('focus', jsonOut(snapshot())); } catch (e) { }
  }

  // The main frame takes its events from the browser's script calls, by a name only this
  // document has.
  const words = new Uint32Array(4);
  crypto.getRandomValues(words);
  let receiver = '__kv';
  for (let i = 0; i < 4; i++) receiver += (words[i] >>> 0).toString(16);
  let events = 0;
  try {
    let u = String(location.href);
    if (u.length > 65536) u = R(sSlice, u, [0, 65536]);
    const m = window.top === window ? 1 : 0;
    const body = sync('ctx', jsonOut({ u: u, m: m, n: window.name || '', r: m ? receiver : '' }));
    if (R(sCharCode, body, [32]) !== 10) return;
    key = R(sSlice, body, [0, 32]);
    const r = jsonIn(R(sSlice, body, [33]));
    fid = r.f;
    events = r.e;
    defineAll(window, r.g || {});
  } catch (e) {
    return;
  }
  if (events) {
    defineProperty(window, receiver, { value: deliver, writable: false, enumerable: false, configurable: false });
  } else {
    pump();
  }
  R(xSend, xhr('life', '?f=' + fid + '&k=' + key, true), []);
  document.addEventListener('focusin', reportFocus, true);
  document.addEventListener('focusout', function (ev) {
    if (ev.relatedTarget) return;
    setTimeout(function () {
      const a = document.activeElement;
      if (!a || a === document.body || a === document.documentElement) reportFocus();
    }, 0);
  }, true);
})();
