// Fills the most recent saved credential into blank login fields (or those already holding its
// user name), then lets the page's focus handlers see the fields once.
if (kvSameDocumentSite()) {
    kvPairs().forEach(function (pair) {
        var user = pair[0], pass = pair[1];
        if (kvUser !== '' && kvPass !== '' && ((kvBlank(user) && kvBlank(pass)) || user.value === kvUser)
            && kvFillAllowed(pass))
            kvSet(user, pass, kvUser, kvPass);
        var active = document.activeElement;
        user.blur();
        user.focus();
        pass.focus();
        pass.blur();
        if (active)
            active.focus();
    });
}
