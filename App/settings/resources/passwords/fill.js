// Fills the credential the user chose from the list into every login pair, whatever they held.
if (kvSameDocumentSite()) {
    kvPairs().forEach(function (pair) {
        if (kvUser !== '' && kvPass !== '')
            kvSet(pair[0], pair[1], kvUser, kvPass);
    });
}
