// Fills the most recent saved credential into blank login fields (or those already holding its
// user name) that the user can see, then lets the page's focus handlers see the fields once. A form
// the user cannot see (off-screen, covered, transparent) gets the credential only when the user
// picks it from the list.
if (kvSameDocumentSite()) {
    kvPairs().forEach(function (pair) {
        var user = pair[0], pass = pair[1];
        if (kvUser !== '' && kvPass !== '' && ((kvBlank(user) && kvBlank(pass)) || user.value === kvUser)
            && kvFillAllowed(pass) && kvSeen(user) && kvSeen(pass))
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
