// The search-engine section under Xvfb over a temporary main settings file (the four built-in
// engines). The section is rebuilt from the store on every store write, as on the settings page;
// the tables run each writing reaction with and without that rebuild and read the file back.
#include "ConfigFixture.h"
#include "Kv_Popup_AddSearchEngine.h"
#include "SearchEngineUi.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>

using SearchEngineData::SearchEngineInfo;

namespace {

// What the settings file holds after a test: the engines in stored order, the ids chosen for the
// address bar and the search bar, and the switch that ties the two together.
struct Stored {
    QList<SearchEngineInfo> engines;
    QString address;
    QString search;
    bool same = false;
};

// The store as the file holds it: the store is dropped (writing its file) and read anew.
Stored readBack()
{
    // The reset has to come first. Without it the getters could answer from memory, and a value
    // that never reached the file would still pass.
    Config::resetForTesting();
    Stored s;
    Config::getSearchEngines(s.engines);
    // Both getters fill a whole engine record, but only the ids are kept, since the tests compare
    // choices by id and not by row or name.
    SearchEngineInfo a, b;
    Config::getAddressBarEngine(a);
    Config::getSearchBarEngine(b);
    s.address = a.id;
    s.search = b.id;
    s.same = Config::getSearchSameAsAddress();
    return s;
}

QStringList names(const QList<SearchEngineInfo> &list)
{
    QStringList out;
    for (const SearchEngineInfo &i : list)
        out << i.searchEngine;
    return out;
}

} // namespace

// Drives the section only through its widgets, then checks three views of the same data: the
// table, the two engine lists and the file. Each test starts from init() with four rows and the
// rebuild connected. A test that passes false to connectRebuild() shows that the reaction itself
// updates the widgets, and not the reload that follows a store write.
class TestSearchEngineUi : public QObject {
    Q_OBJECT

    std::unique_ptr<SearchEngineUi> m_ui;
    // Kept so that connectRebuild() can cut exactly this connection. It tests as false once
    // disconnected, which addThree() relies on.
    QMetaObject::Connection m_rebuild;

    // Widgets are looked up by object name on each call and not cached, because a rebuild replaces
    // the cell widgets and a stored pointer would go stale.
    QTableWidget *table() { return m_ui->findChild<QTableWidget *>(QStringLiteral("tableWidgetSearchEngine")); }
    QComboBox *addressList() { return m_ui->findChild<QComboBox *>(QStringLiteral("comboBoxSearchEngineAddrEdit")); }
    QComboBox *searchList() { return m_ui->findChild<QComboBox *>(QStringLiteral("comboBoxSearchEngineSearchBar")); }
    QToolButton *button(const char *name) { return m_ui->findChild<QToolButton *>(QLatin1String(name)); }
    Kv_Popup_AddSearchEngine *popup() { return m_ui->findChild<Kv_Popup_AddSearchEngine *>(); }
    QLineEdit *popupField(const char *name) { return popup()->findChild<QLineEdit *>(QLatin1String(name)); }
    // Columns 1, 2 and 3 hold line edits for name, keyword and URL, and column 4 holds the option
    // button. For a cell without a line edit the cast gives null.
    QLineEdit *cell(int row, int column) { return qobject_cast<QLineEdit *>(table()->cellWidget(row, column)); }
    // The option button carries the engine's id as a property, so a row can be tied to a stored
    // engine even when its name changes or rows move up.
    QString rowId(int row) { return table()->cellWidget(row, 4)->property("id").toString(); }
    // Compares the whole name after taking off the default mark, so "Beta" finds a cell reading
    // "Beta(Default)". Gives -1 when no row matches, which the delete test uses as proof of
    // absence.
    int rowOf(const QString &name)
    {
        for (int row = 0; row < table()->rowCount(); ++row)
            if (cell(row, 1)->text().remove(QStringLiteral("(Default)")) == name)
                return row;
        return -1;
    }
    // 75 is QFont's Bold weight. Name and URL must both be bold, so a row with only one of them
    // changed counts as not bold.
    bool bold(int row) { return cell(row, 1)->font().weight() == 75 && cell(row, 3)->font().weight() == 75; }

    // The settings page's wiring: every store change rebuilds the section.
    void connectRebuild(bool on)
    {
        // Disconnecting first keeps repeated calls from stacking connections, which would rebuild
        // the section several times per write. Config::instance() is asked for anew on each call,
        // so calling this after readBack() ties the section to the current store.
        QObject::disconnect(m_rebuild);
        if (on)
            m_rebuild = connect(Config::instance(), &Config::systemSettingsChanged, m_ui.get(),
                                &SearchEngineUi::loadSearchEngines);
    }

    // Opens the row's option menu as a click on its option button does.
    QMenu *openMenu(int row)
    {
        // The menu is looked up right after the click, so the click has to return while the menu
        // is still there. A menu that blocked until closed would hang the test here.
        qobject_cast<QToolButton *>(table()->cellWidget(row, 4))->click();
        auto *menu = m_ui->findChild<QMenu *>(QStringLiteral("optionMenu"));
        return menu;
    }
    // Index 0 makes the engine the default, 1 edits it and 2 deletes it. Every call opens the menu
    // again, so the enabled states are those of that moment.
    QAction *action(int row, int index) { return openMenu(row)->actions().at(index); }
    void trigger(int row, int index)
    {
        // The menu is hidden before its action runs, in the order a real choice from a menu has.
        // The actions are read after hiding, so the menu must outlive its own closing.
        QMenu *menu = openMenu(row);
        menu->hide();
        menu->actions().at(index)->trigger();
    }

    void addEngine(const QString &name, const QString &keyword, const QString &url)
    {
        // Goes through the popup like a user, so the new engine passes the same checks and store
        // write. Ok reacts to a click only when enabled, so blank arguments would add nothing.
        button("toolButtonAdd")->click();
        popupField("lineEditSearchEngine")->setText(name);
        popupField("lineEditKeyword")->setText(keyword);
        popupField("lineEditURL")->setText(url);
        popup()->findChild<QToolButton *>(QStringLiteral("toolButtonOk"))->click();
    }

    // Three user engines after the four built-in ones, rows 4, 5 and 6.
    void addThree()
    {
        addEngine(QStringLiteral("Alpha"), QStringLiteral("a"), QStringLiteral("https://alpha.test/?q=%s"));
        addEngine(QStringLiteral("Beta"), QStringLiteral("b"), QStringLiteral("https://beta.test/?q=%s"));
        addEngine(QStringLiteral("Gamma"), QStringLiteral("g"), QStringLiteral("https://gamma.test/?q=%s"));
        // With the rebuild off, nothing has reloaded the section from the store yet, so it is done
        // by hand to give the following steps one known starting state.
        if (!m_rebuild)
            m_ui->loadSearchEngines();
    }

    // Puts the engines of two rows into the address bar and the search bar. The first write may
    // already rebuild the table, so the second id is read from the new rows; this works because a
    // choice does not change the row order. The last call loads the section even when the rebuild
    // is off.
    void choose(int addressRow, int searchRow)
    {
        Config::setAddressBarEngine(rowId(addressRow));
        Config::setSearchBarEngine(rowId(searchRow));
        m_ui->loadSearchEngines();
    }

private slots:
    void init()
    {
        // The settings must be fresh before the section is built and loaded, otherwise engines
        // added by an earlier test would still be listed and the fixed row numbers would be off.
        fixture::freshStart();
        m_ui.reset(new SearchEngineUi());
        connectRebuild(true);
        m_ui->loadSearchEngines();
        m_ui->resize(900, 700);
        m_ui->show();
        button("btnManageSearchEngine")->click();
        QVERIFY(QTest::qWaitForWindowExposed(m_ui.get()));
        QCOMPARE(table()->rowCount(), 4);
    }
    void cleanup()
    {
        m_ui.reset();
        // No event loop runs between tests, so widgets handed to deleteLater() are freed here and
        // not in the middle of the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Delete needs an engine that is neither built in nor chosen in either bar; making it the
    // default only needs it not to be the address bar's engine already. With rows 4 and 1 chosen,
    // row 5 allows both. With rows 0 and 5 chosen, row 5 cannot be deleted but can still become
    // the default.
    void deleteEnablement_data()
    {
        QTest::addColumn<int>("addressRow");
        QTest::addColumn<int>("searchRow");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("canDelete");
        QTest::addColumn<bool>("canMakeDefault");
        QTest::newRow("built-in engine") << 0 << 1 << 2 << false << true;
        QTest::newRow("user engine of the address bar") << 4 << 1 << 4 << false << false;
        QTest::newRow("user engine of the search bar") << 0 << 5 << 5 << false << true;
        QTest::newRow("other user engine") << 4 << 1 << 5 << true << true;
        QTest::newRow("built-in default") << 0 << 1 << 0 << false << false;
    }
    void deleteEnablement()
    {
        QFETCH(int, addressRow);
        QFETCH(int, searchRow);
        QFETCH(int, row);
        addThree();
        choose(addressRow, searchRow);
        QFETCH(bool, canDelete);
        QFETCH(bool, canMakeDefault);
        QCOMPARE(action(row, 2)->isEnabled(), canDelete);
        QCOMPARE(action(row, 0)->isEnabled(), canMakeDefault);
        // Edit is open for every engine, built-in ones included; what is limited there is the URL,
        // as the edit test shows.
        QVERIFY(action(row, 1)->isEnabled());
        QCOMPARE(action(row, 0)->text(), QStringLiteral("设为默认"));
        QCOMPARE(action(row, 2)->text(), QStringLiteral("删除"));
    }

    void deleteAboveSelections_data()
    {
        QTest::addColumn<bool>("rebuild");
        QTest::newRow("with the rebuild") << true;
        QTest::newRow("without") << false;
    }
    // Deleting a row above the chosen ones moves them up: Beta goes from row 5 to 4 and Gamma from
    // 6 to 5. A selection kept by index would then show Gamma for the address bar, so the checks
    // go by name and id.
    void deleteAboveSelections()
    {
        QFETCH(bool, rebuild);
        addThree();
        choose(5, 6); // Beta in the address bar, Gamma in the search bar
        // The ids are taken before the deletion, while rows 5 and 6 still stand for Beta and
        // Gamma.
        const QString beta = rowId(5), gamma = rowId(6);
        connectRebuild(rebuild);
        // The QPointer turns null as soon as the button is destroyed, which shows whether the
        // widget lived through the reaction to its own menu.
        QPointer<QWidget> clicked = table()->cellWidget(4, 4);
        trigger(4, 2); // delete Alpha
        QVERIFY(clicked); // a rebuild inside the reaction frees its widgets later, not under it
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QCOMPARE(table()->rowCount(), 6);
        QCOMPARE(addressList()->count(), 6);
        QCOMPARE(searchList()->count(), 6);
        QCOMPARE(addressList()->currentText(), QStringLiteral("Beta"));
        QCOMPARE(searchList()->currentText(), QStringLiteral("Gamma"));
        QCOMPARE(rowOf(QStringLiteral("Alpha")), -1);
        const int betaRow = rowOf(QStringLiteral("Beta"));
        QCOMPARE(cell(betaRow, 1)->text(), QStringLiteral("Beta(Default)"));
        QVERIFY(bold(betaRow));
        // Checks every row, not just Beta's, so a mark left behind on the row that slid into
        // another's place is caught too.
        for (int row = 0; row < table()->rowCount(); ++row)
            QCOMPARE(cell(row, 1)->text().contains(QStringLiteral("(Default)")), row == betaRow);

        const Stored s = readBack();
        QVERIFY(!names(s.engines).contains(QStringLiteral("Alpha")));
        QCOMPARE(s.engines.size(), 6);
        QCOMPARE(s.address, beta);
        QCOMPARE(s.search, gamma);
    }

    void editDefaultEngine_data()
    {
        QTest::addColumn<bool>("rebuild");
        QTest::addColumn<bool>("builtIn");
        QTest::newRow("built-in, with the rebuild") << true << true;
        QTest::newRow("built-in, without") << false << true;
        QTest::newRow("user engine, with the rebuild") << true << false;
        QTest::newRow("user engine, without") << false << false;
    }
    // Renames the default engine, which has to keep its id, its place in the order, its mark and
    // its bold font. Row 0 is built in and has a locked URL; row 6 is Gamma, whose URL can be
    // changed.
    void editDefaultEngine()
    {
        QFETCH(bool, rebuild);
        QFETCH(bool, builtIn);
        addThree();
        const int row = builtIn ? 0 : 6;
        choose(row, 1);
        const QString id = rowId(row);
        // The row is the default, so its cell shows the marked name, while the popup must offer
        // the bare one. Without the removal the comparison below would fail.
        const QString oldName = cell(row, 1)->text().remove(QStringLiteral("(Default)"));
        const QString oldUrl = cell(row, 3)->text();
        QCOMPARE(cell(row, 3)->isReadOnly(), builtIn);
        if (!builtIn) // typed into the URL cell: Edit starts from it
            cell(row, 3)->setText(QStringLiteral("https://typed.test/?q=%s"));
        // Set only after the text is typed: with no store write in between, no rebuild can replace
        // the cell and lose the unsaved URL.
        connectRebuild(rebuild);
        trigger(row, 1);
        QVERIFY(popup()->isVisible());
        QCOMPARE(popupField("lineEditSearchEngine")->text(), oldName);
        QCOMPARE(popupField("lineEditURL")->isReadOnly(), builtIn);
        // The URL expected both in the popup and in the file. For the user engine it is the typed
        // one, so pressing Ok also saves what the cell held.
        const QString url = builtIn ? oldUrl : QStringLiteral("https://typed.test/?q=%s");
        QCOMPARE(popupField("lineEditURL")->text(), url);
        popupField("lineEditSearchEngine")->setText(QStringLiteral("Renamed"));
        popupField("lineEditKeyword")->setText(QStringLiteral("rn"));
        popup()->findChild<QToolButton *>(QStringLiteral("toolButtonOk"))->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(!popup()->isVisible());
        QCOMPARE(cell(row, 1)->text(), QStringLiteral("Renamed(Default)"));
        QVERIFY(bold(row));
        QCOMPARE(cell(row, 2)->text(), QStringLiteral("rn"));
        // The lists use the same order as the table, so one row number fits all three, but their
        // entries show the name without the mark.
        QCOMPARE(addressList()->itemText(row), QStringLiteral("Renamed"));
        QCOMPARE(searchList()->itemText(row), QStringLiteral("Renamed"));

        const Stored s = readBack();
        QCOMPARE(s.engines.at(row).id, id);
        QCOMPARE(s.engines.at(row).searchEngine, QStringLiteral("Renamed"));
        QCOMPARE(s.engines.at(row).keyword, QStringLiteral("rn"));
        QCOMPARE(s.engines.at(row).url, url);
        QCOMPARE(s.engines.at(row).isOriginal, builtIn);
        QCOMPARE(s.address, id);
    }

    // The mark is cut from the cell text when Edit opens, even if it was typed as part of the name
    // and the engine is not the default. The popup's URL field carries the id of the engine being
    // edited.
    void nameWithMarkLosesIt()
    {
        addEngine(QStringLiteral("Odd(Default)"), QStringLiteral("o"), QStringLiteral("https://odd.test/?q=%s"));
        trigger(4, 1);
        QCOMPARE(popupField("lineEditSearchEngine")->text(), QStringLiteral("Odd"));
        QCOMPARE(popupField("lineEditURL")->property("id").toString(), rowId(4));
    }

    void makeDefault_data() { deleteAboveSelections_data(); }
    // Moves the default from row 0 to row 3. Both ends are checked, because without a rebuild the
    // old row has to lose its mark and bold font by the reaction alone.
    void makeDefault()
    {
        QFETCH(bool, rebuild);
        choose(0, 1);
        connectRebuild(rebuild);
        trigger(3, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(addressList()->currentIndex(), 3);
        QVERIFY(cell(3, 1)->text().endsWith(QStringLiteral("(Default)")));
        QVERIFY(!cell(0, 1)->text().contains(QStringLiteral("(Default)")));
        QVERIFY(bold(3));
        QVERIFY(!bold(0));
        const QString id = rowId(3);
        QCOMPARE(readBack().address, id);
    }

    void sameEngineSwitch_data() { deleteAboveSelections_data(); }
    // While the switch is on, the search bar follows the address bar: first to row 2, then to row
    // 3 when the address list changes, and its own list is locked. Once off, choosing row 2 for
    // the search bar must leave the address bar on row 3.
    void sameEngineSwitch()
    {
        QFETCH(bool, rebuild);
        choose(2, 1);
        const QString two = rowId(2), three = rowId(3);
        connectRebuild(rebuild);
        button("toolButtonEngineSameSearchBar")->click();
        QVERIFY(button("toolButtonEngineSameSearchBar")->isChecked());
        QCOMPARE(searchList()->currentIndex(), 2);
        QVERIFY(!searchList()->isEnabled());
        addressList()->setCurrentIndex(3);
        QCOMPARE(searchList()->currentIndex(), 3);
        QVERIFY(cell(3, 1)->text().endsWith(QStringLiteral("(Default)")));
        Stored s = readBack();
        QVERIFY(s.same);
        QCOMPARE(s.address, three);
        QCOMPARE(s.search, three);

        // Off again: the list is free, the stored choices stay.
        connectRebuild(true);
        // Loads the switch from the file that readBack() left behind, so the check below proves
        // the stored state and not the button's earlier one.
        m_ui->loadSearchEngines();
        QVERIFY(button("toolButtonEngineSameSearchBar")->isChecked());
        connectRebuild(rebuild);
        button("toolButtonEngineSameSearchBar")->click();
        QVERIFY(searchList()->isEnabled());
        searchList()->setCurrentIndex(2);
        s = readBack();
        QVERIFY(!s.same);
        QCOMPARE(s.address, three);
        QCOMPARE(s.search, two);
    }

    // The text is matched with case against name, keyword and URL: "MINE" finds the engine and
    // "mine" finds nothing. The mark counts as part of the name, so "(Default)" finds whichever
    // engine is the default.
    void filter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("name in capitals") << QStringLiteral("MINE") << QStringList{QStringLiteral("MINE")};
        QTest::newRow("lower case finds no capitals") << QStringLiteral("mine") << QStringList();
        QTest::newRow("keyword") << QStringLiteral("kw7") << QStringList{QStringLiteral("MINE")};
        QTest::newRow("url") << QStringLiteral("x7.test") << QStringList{QStringLiteral("MINE")};
        QTest::newRow("the default mark") << QStringLiteral("(Default)") << QStringList{QStringLiteral("MINE")};
        QTest::newRow("empty") << QString() << QStringList{QStringLiteral("百度"), QStringLiteral("必应"),
                                                          QStringLiteral("360"), QStringLiteral("MINE")};
    }
    void filter()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        addEngine(QStringLiteral("MINE"), QStringLiteral("kw7"), QStringLiteral("https://x7.test/?q=%s"));
        // Makes the added engine in row 4 the default, which the table row searching for the mark
        // depends on.
        choose(4, 1);
        auto *box = m_ui->findChild<QLineEdit *>(QStringLiteral("lineEditSearch"));
        box->setText(text);
        QStringList visible;
        for (int row = 0; row < table()->rowCount(); ++row)
            if (!table()->isRowHidden(row))
                visible << cell(row, 1)->text().remove(QStringLiteral("(Default)"));
        for (const QString &name : shown)
            QVERIFY2(visible.contains(name), qPrintable(visible.join(',')));
        // The row for empty text names only four of the five engines, so there the count is left
        // out and only their presence is checked.
        if (!text.isEmpty())
            QCOMPARE(visible.size(), shown.size());

        // A store write shows every row again; the filter box keeps its text.
        Config::setSearchSameAsAddress(true);
        QCOMPARE(box->text(), text);
        for (int row = 0; row < table()->rowCount(); ++row)
            QVERIFY(!table()->isRowHidden(row));
        // The clear button empties the box.
        box->setText(text);
        button("toolButtonSearchClear")->click();
        QVERIFY(box->text().isEmpty());
    }

    void newEngine_data() { deleteAboveSelections_data(); }
    void newEngine()
    {
        QFETCH(bool, rebuild);
        connectRebuild(rebuild);
        button("toolButtonAdd")->click();
        QVERIFY(popup()->isVisible());
        auto *ok = popup()->findChild<QToolButton *>(QStringLiteral("toolButtonOk"));
        QVERIFY(!ok->isEnabled());
        popupField("lineEditSearchEngine")->setText(QStringLiteral("Ward"));
        popupField("lineEditKeyword")->setText(QStringLiteral("w"));
        // Name and keyword are filled by now, so the spaces in the URL are the one thing that can
        // keep Ok disabled.
        popupField("lineEditURL")->setText(QStringLiteral("   "));
        QVERIFY(!ok->isEnabled()); // blank counts as empty
        popupField("lineEditURL")->setText(QStringLiteral("https://ward.test/?q=%s"));
        QVERIFY(ok->isEnabled());
        QVERIFY(!popupField("lineEditURL")->isReadOnly());
        ok->click();

        QCOMPARE(table()->rowCount(), 5);
        QCOMPARE(addressList()->count(), 5);
        QCOMPARE(addressList()->itemText(4), QStringLiteral("Ward"));
        const QString id = rowId(4);
        // 32 hex digits, 4 hyphens and 2 braces make 38 characters, the form of a UUID in braces;
        // the pattern also demands lower case.
        QCOMPARE(id.size(), 38);
        QVERIFY(QRegularExpression(QStringLiteral("^\\{[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\}$")).match(id).hasMatch());
        QCOMPARE(table()->cellWidget(4, 4)->property("isOriginal").toBool(), false);
        QVERIFY(!cell(4, 3)->isReadOnly());

        // The next addition starts empty, not from the last one.
        button("toolButtonAdd")->click();
        QVERIFY(popupField("lineEditSearchEngine")->text().isEmpty());
        // An empty id marks the popup as adding. An id left from an earlier edit would make Ok
        // change that engine instead.
        QVERIFY(popupField("lineEditURL")->property("id").toString().isEmpty());
        // Closed without Ok, so this second opening must add nothing: the file still holds five
        // engines.
        popup()->hide();

        const Stored s = readBack();
        QCOMPARE(s.engines.size(), 5);
        QCOMPARE(s.engines.last().id, id);
        QCOMPARE(s.engines.last().searchEngine, QStringLiteral("Ward"));
        QCOMPARE(s.engines.last().url, QStringLiteral("https://ward.test/?q=%s"));
        QVERIFY(!s.engines.last().isOriginal);
    }

    // The write rebuilds the section through the connection made in init(). When the stored id
    // matches no row, no name gets the mark and the address list shows its first entry.
    void unknownStoredEngine()
    {
        Config::setAddressBarEngine(QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
        for (int row = 0; row < table()->rowCount(); ++row)
            QVERIFY(!cell(row, 1)->text().contains(QStringLiteral("(Default)")));
        QCOMPARE(addressList()->currentIndex(), 0);
    }
};

QTEST_MAIN(TestSearchEngineUi)
#include "tst_searchengineui.moc"
