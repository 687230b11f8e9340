// The DOM visitor over hand-built documents: the head's META report, the focused element's
// bounds and the selection text.

#include "../support/FakeCef.h"

#include "DomVisit.h"

#include <QtTest>

// Runs the DOM visitor over documents put together by a snapshot builder and checks what it
// reports, with no real page involved. The head report leaves the visitor as a process message, so
// those tests attach fake frames to a fake browser and read what the main frame sent. Focus bounds
// and selection text are kept in the visitor and read back through its getters, so those tests
// call Visit directly with no browser. A last test gives the visitor a document holding a head, a
// focus and a selection, and expects silence in other modes.
class DomVisitTest : public QObject {
    Q_OBJECT
private slots:
    void headMetaReport_data();
    void headMetaReport();
    void documentWithoutHeadSendsNothing();
    void focusedElementBounds();
    void selectionText();
    void otherModesDoNothing();
};

typedef std::map<QString, QString> Attrs;
Q_DECLARE_METATYPE(Attrs)

// Head children, by letter: w white space, m a META with the row's attributes (the next entry
// of |metas|), c a comment-like text node, t a TITLE element.
void DomVisitTest::headMetaReport_data()
{
    QTest::addColumn<QString>("head");
    QTest::addColumn<QList<Attrs>>("metas");
    QTest::addColumn<QString>("report");
    const Attrs a{{"name", "renderer"}, {"content", "ie-comp"}};
    const Attrs b{{"http-equiv", "X-UA-Compatible"}, {"content", "IE=edge"}};
    const Attrs all{{"http-equiv", "h"}, {"name", "n"}, {"scheme", "s"}, {"content", "c"}, {"charset", "utf-8"},
                    {"id", "x"}, {"property", "p"}};
    // Attributes are expected in alphabetical order because the report is read back from a
    // QVariantMap, which iterates by key: content comes before name although the row lists name
    // first.
    QTest::newRow("one META after white space") << "wm" << QList<Attrs>{a} << "META{content=ie-comp;name=renderer}";
    // An empty expected string still means that a message was sent, with an empty dictionary in
    // it.
    QTest::newRow("the head's first child is never examined") << "m" << QList<Attrs>{a} << "";
    QTest::newRow("first child META, second one reported") << "mwm" << QList<Attrs>{a, b}
                                                            << "META{content=IE=edge;http-equiv=X-UA-Compatible}";
    QTest::newRow("only the last META is kept") << "wmwmt" << QList<Attrs>{a, b}
                                               << "META{content=IE=edge;http-equiv=X-UA-Compatible}";
    QTest::newRow("only the five attributes") << "wm" << QList<Attrs>{all}
                                             << "META{charset=utf-8;content=c;http-equiv=h;name=n;scheme=s}";
    // The braces matter: a META with attributes, none of them reported, leaves an empty entry,
    // which differs from the empty string of a head without META.
    QTest::newRow("other attributes only: empty entry") << "wm" << QList<Attrs>{{{"property", "og:title"}}}
                                                       << "META{}";
    // The second META has no attributes at all, so it must not replace the entry left by the
    // first.
    QTest::newRow("META without attributes is skipped") << "wmwm" << QList<Attrs>{a, {}}
                                                       << "META{content=ie-comp;name=renderer}";
    QTest::newRow("no META") << "wtw" << QList<Attrs>{} << "";
    QTest::newRow("empty head") << "" << QList<Attrs>{} << "";
}

void DomVisitTest::headMetaReport()
{
    QFETCH(QString, head);
    QFETCH(QList<Attrs>, metas);
    QFETCH(QString, report);
    SnapshotBuilder s;
    const int html = s.element(0, "HTML");
    const int h = s.element(html, "HEAD");
    s.head(h);
    int meta = 0;
    // Each m takes the next entry of |metas|, so a row needs at least as many entries as it has m
    // letters; QList::at() does not accept an index past the end.
    for (QChar c : head) {
        if (c == 'w') s.text(h);
        else if (c == 't') s.element(h, "TITLE");
        else if (c == 'm') s.element(h, "META", metas.at(meta++));
    }
    CefRefPtr<FakeBrowser> browser = new FakeBrowser(1);
    CefRefPtr<FakeFrame> main = browser->addFrame(1, true);
    CefRefPtr<FakeFrame> sub = browser->addFrame(2, false);
    // Only the sub frame gets a document, so a report seen on the main frame can only come from
    // the visit to the sub frame.
    sub->snapshot = s.build();
    sub->VisitDOM(new DomVisit(browser.get(), DomVisit::HeaderMeta));

    // The report goes through the main frame, whatever frame was visited; it is sent whenever
    // there is a head.
    QVERIFY(sub->sent.empty());
    QCOMPARE(main->sent.size(), size_t(1));
    QCOMPARE(main->sent[0].name, QString("DomVisistHeaderNotify"));
    QCOMPARE(main->sent[0].target, PID_BROWSER);
    const QVariantMap dict = main->sent[0].args.at(0).toMap();
    // Flattens the nested map into text such as META{content=c;name=n}, so that a failing row
    // prints both reports in readable form.
    QString got;
    for (auto it = dict.begin(); it != dict.end(); ++it) {
        QStringList parts;
        const QVariantMap inner = it.value().toMap();
        for (auto a = inner.begin(); a != inner.end(); ++a)
            parts << a.key() + "=" + a.value().toString();
        got += it.key() + "{" + parts.join(';') + "}";
    }
    QCOMPARE(got, report);
    browser->clear();
}

void DomVisitTest::documentWithoutHeadSendsNothing()
{
    // HTML is the only element and s.head() is not called, so the visitor finds no head and not
    // even an empty report goes out.
    SnapshotBuilder s;
    s.element(0, "HTML");
    CefRefPtr<FakeBrowser> browser = new FakeBrowser(1);
    CefRefPtr<FakeFrame> main = browser->addFrame(1, true);
    main->snapshot = s.build();
    main->VisitDOM(new DomVisit(browser.get(), DomVisit::HeaderMeta));
    QVERIFY(main->sent.empty());
    browser->clear();
}

void DomVisitTest::focusedElementBounds()
{
    SnapshotBuilder s;
    // The last argument is the height: 25 here comes back as the height in the bounds expected
    // below.
    const int input = s.element(s.element(0, "HTML"), "INPUT", {}, true, 25);
    CefRefPtr<DomVisit> none = new DomVisit(nullptr, DomVisit::FocusedElementRect);
    // At this point the INPUT exists but nothing has the focus, so the rectangle stays all zero.
    none->Visit(new CefDOMDocument(s.build()));
    QCOMPARE(none->GetElementRect(), CefRect(0, 0, 0, 0));
    s.focus(input);
    CefRefPtr<DomVisit> focused = new DomVisit(nullptr, DomVisit::FocusedElementRect);
    focused->Visit(new CefDOMDocument(s.build()));
    QCOMPARE(focused->GetElementRect(), CefRect(10, 20, 100, 25));
}

void DomVisitTest::selectionText()
{
    SnapshotBuilder s;
    s.element(0, "HTML");
    CefRefPtr<DomVisit> v = new DomVisit(nullptr, DomVisit::SelectionText);
    v->Visit(new CefDOMDocument(s.build()));
    QCOMPARE(v->GetSelectionText(), QString());
    s.selection("chosen words");
    // The same visitor is used a second time, so this also shows that a later visit replaces the
    // empty text of the first.
    v->Visit(new CefDOMDocument(s.build()));
    QCOMPARE(v->GetSelectionText(), QString("chosen words"));
}

void DomVisitTest::otherModesDoNothing()
{
    SnapshotBuilder s;
    const int h = s.element(s.element(0, "HTML"), "HEAD");
    s.text(h);
    const int input = s.element(h, "META", {{"name", "x"}}, true, 5);
    s.head(h).focus(input).selection("sel");
    CefRefPtr<FakeBrowser> browser = new FakeBrowser(1);
    CefRefPtr<FakeFrame> main = browser->addFrame(1, true);
    main->snapshot = s.build();
    // None of these values is one of the three modes used above. The document offers something to
    // each of those, so an unknown mode falling through to one of them would show up as a
    // rectangle, a text or a sent message.
    for (int mode : {1, 4, -1}) {
        CefRefPtr<DomVisit> v = new DomVisit(browser.get(), mode);
        main->VisitDOM(v.get());
        QCOMPARE(v->GetElementRect(), CefRect());
        QCOMPARE(v->GetSelectionText(), QString());
    }
    QVERIFY(main->sent.empty());
    browser->clear();
}

QTEST_GUILESS_MAIN(DomVisitTest)
#include "tst_domvisit.moc"
