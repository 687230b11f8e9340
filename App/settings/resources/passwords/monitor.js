// Reports typed and submitted credentials, clicks into login fields and scrolling to the browser.
var kvChanged = 'savePassword.usernamePasswordChanged';
var kvClicked = 'savePassword.clickedUsernameAndPasswordInput';
var kvScroll = 'savePassword.gPageScroll';
var kvSubmit = 'savePassword.formSubmitFuncName';
var kvPairsOf = new Map();
var kvFound = kvPairs();
kvFound.forEach(function (pair) {
    var user = pair[0], pass = pair[1];
    pass.addEventListener('change', function () {
        kvPairsOf.forEach(function (p, u) {
            if (p === pass)
                QClient.invokeMethod(kvChanged, u.value, pass.value);
        });
    });
    user.addEventListener('change', function () {
        var p = kvPairsOf.get(user);
        if (p)
            QClient.invokeMethod(kvChanged, user.value, p.value);
    });
    var form = pass.form;
    if (form) {
        form.addEventListener('submit', function (e) {
            if (!form.checkValidity())
                e.preventDefault();
            QClient.invokeMethod(kvSubmit, form.querySelector('input[type=text]').value,
                                 form.querySelector('input[type=password]').value);
        });
    }
    var a = pass.autocomplete, f = kvFormAutocomplete(pass);
    if (a === 'on' || a === 'new-password' || a === 'off' || (a === '' && (f === 'on' || f === 'off' || f === ''))) {
        var clicked = function () { QClient.invokeMethod(kvClicked); };
        user.addEventListener('click', clicked);
        pass.addEventListener('click', clicked);
    }
    window.addEventListener('scroll', function () { QClient.invokeMethod(kvScroll); });
    kvPairsOf.set(user, pass);
});
