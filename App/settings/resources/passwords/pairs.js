// Shared by the password scripts: the (user field, password field) pairs of this document and the
// rules for filling them. The scripts run as one function body; nothing here becomes a global.
function kvVisible(e) { return e.offsetHeight > 0; }
function kvPairs() {
    var inputs = document.getElementsByTagName('INPUT');
    var pairs = [];
    var candidate = null;
    for (var i = inputs.length - 1; i >= 0; --i) {
        var e = inputs[i];
        var type = (e.type || '').toLowerCase();
        if (type === 'password') {
            if (!kvVisible(e))
                continue;
            // Two visible password fields in a row (new password, repeated) pair with nothing.
            candidate = candidate ? null : e;
        } else if ((type === 'text' || type === 'email') && candidate && kvVisible(e)) {
            pairs.push([e, candidate]);
            candidate = null;
        }
    }
    return pairs;
}
// Whether the user can see the field now: its middle lies in the window, it is the element there
// (not covered, not hidden), and neither it nor a parent is (nearly) transparent.
function kvSeen(e) {
    var r = e.getBoundingClientRect();
    var x = r.left + r.width / 2, y = r.top + r.height / 2;
    if (r.width < 1 || r.height < 1 || x < 0 || y < 0 || x >= window.innerWidth || y >= window.innerHeight)
        return false;
    var hit = document.elementFromPoint(x, y);
    if (hit !== e && !(hit && e.contains(hit)))
        return false;
    for (var n = e; n && n.nodeType === 1; n = n.parentNode) {
        if (parseFloat(getComputedStyle(n).opacity) < 0.1)
            return false;
    }
    return true;
}
function kvFormAutocomplete(field) { return field.form ? field.form.autocomplete : ''; }
function kvFillAllowed(pass) {
    var a = pass.autocomplete;
    if (a === 'on' || a === 'new-password')
        return true;
    var f = kvFormAutocomplete(pass);
    return a === '' && (f === 'on' || f === '');
}
function kvBlank(field) { return field.value.trim() === ''; }
function kvFire(field, name) {
    var ev = document.createEvent('HTMLEvents');
    ev.initEvent(name, true, true);
    field.dispatchEvent(ev);
}
function kvSet(user, pass, username, password) {
    user.value = username;
    pass.value = password;
    kvFire(user, 'input');
    kvFire(pass, 'input');
    kvFire(user, 'keydown');
    kvFire(pass, 'keydown');
}
// The credential is for the document the browser chose; one that has gone meanwhile gets nothing.
function kvSameDocumentSite() { return location.protocol + '//' + location.host === kvOrigin; }
