// Submits each filled login form a moment after the fill, with the form's own submit (no submit
// event, no validity check).
kvPairs().forEach(function (pair) {
    var user = pair[0], pass = pair[1], form = pass.form;
    if (form && kvFillAllowed(pass) && !(kvBlank(user) && kvBlank(pass)))
        setTimeout(function () { form.submit(); }, 200);
});
