/*
 * Checks how a worksheet's new name is built from a file path and a sheet name, and how a clash
 * with existing sheets is settled. The small text functions are tested first, then
 * ComposeSheetName, whose results follow from theirs, and last the search for duplicates, which
 * passes a running count from call to call. Most tests are tables of input and expected text; only
 * the last two need a document from FakeOffice. No state is shared between tests, so they can run
 * in any order.
 */
#include "import/SheetNaming.h"
#include "mock/FakeOffice.h"

#include <QTest>

using namespace SheetNaming;

// Lets Qt Test store the enum in a data column. It must stand at global scope and before the first
// use of the type in addColumn or QFETCH.
Q_DECLARE_METATYPE(NamingOption)

namespace {
// Reads the literals as UTF-8, so Cyrillic sheet names can stand beside ASCII ones in the same
// row.
QStringList list(std::initializer_list<const char*> texts)
{
    QStringList result;
    for (const char* text : texts)
        result.append(QString::fromUtf8(text));
    return result;
}
} // namespace

// Each slot ending in _data fills the table for the slot of the same name without the ending. The
// column names are matched as text at run time, so a renamed column must be renamed in QFETCH as
// well.
class TestSheetNaming : public QObject
{
    Q_OBJECT

private slots:
    // What follows the last slash is kept, so a path ending in a slash gives an empty name. A
    // backslash does not separate folders here and stays in the name.
    void stripPath_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no separator") << "Book.xlsx"
                                      << "Book.xlsx";
        QTest::newRow("root") << "/Book.xlsx"
                              << "Book.xlsx";
        QTest::newRow("nested") << "/home/u/my.files/Q1.xlsx"
                                << "Q1.xlsx";
        QTest::newRow("trailing separator") << "/dir/"
                                            << "";
        QTest::newRow("backslash is a name character") << "C:\\dir\\Book.xlsx"
                                                       << "C:\\dir\\Book.xlsx";
        QTest::newRow("empty") << ""
                               << "";
    }
    void stripPath()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(StripPath(text), expected);
    }

    // The text is cut at its last dot unless that dot is the first character: .xls stays whole,
    // while a.b becomes a.
    void stripExtension_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("leading dot only") << ".xls"
                                          << ".xls";
        QTest::newRow("one dot") << "Book.xlsx"
                                 << "Book";
        QTest::newRow("last dot") << "a.b.c"
                                  << "a.b";
        QTest::newRow("no dot") << "Book"
                                << "Book";
        QTest::newRow("dot at position 2") << "a.b"
                                           << "a";
        // The function does not look for slashes, so a dot in a folder name is cut too if the file
        // name has none. ComposeSheetName shows the effect in its own row for this path.
        QTest::newRow("dot in folder") << "/my.files/Book"
                                       << "/my";
        QTest::newRow("trailing dot") << "Book."
                                      << "Book";
    }
    void stripExtension()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(StripExtension(text), expected);
    }

    // The flag turns the meaning of the set around: true keeps only its characters, false drops
    // them. With the set ab, the text c-a_b-a therefore splits into aba and c-_-, each in its
    // original order and with repeats kept.
    void filterChars_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("set");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QString>("expected");
        QTest::newRow("keep in order") << "c-a_b-a"
                                       << "ab" << true << "aba";
        QTest::newRow("drop") << "c-a_b-a"
                              << "ab" << false << "c-_-";
        QTest::newRow("exact case") << "AaBb"
                                    << "ab" << true << "ab";
        // An empty set is no special case: no character is in it, so keeping gives an empty text
        // and dropping gives the whole text.
        QTest::newRow("empty set keeps nothing") << "abc"
                                                 << "" << true << "";
        QTest::newRow("empty set drops nothing") << "abc"
                                                 << "" << false << "abc";
    }
    void filterChars()
    {
        QFETCH(QString, text);
        QFETCH(QString, set);
        QFETCH(bool, keep);
        QFETCH(QString, expected);
        QCOMPARE(FilterChars(text, set, keep), expected);
    }

    void cleanSheetName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("kept whole") << "Sales 2020"
                                    << "Sales 2020";
        QTest::newRow("punctuation dropped") << "Q1-Results_v2"
                                             << "Q1Resultsv2";
        // The letter is dropped, not replaced by a plain U, so the name loses its first character.
        QTest::newRow("accented letter dropped") << QStringLiteral("Übersicht") << "bersicht";
        // Spaces are not trimmed, so the one before the digit stays at the start of the name.
        QTest::newRow("other script") << QStringLiteral("Данные 1") << " 1";
        // The emoji is two UTF-16 units, and both must go; half a pair left behind would make the
        // text invalid.
        QTest::newRow("surrogate pair") << QStringLiteral("A\U0001F600B") << "AB";
        QTest::newRow("tab and brackets") << "a\t(b)[c]"
                                          << "abc";
        // The result may be empty, and no replacement name is put in its place.
        QTest::newRow("only dropped") << "-_.()"
                                      << "";
        QTest::newRow("apostrophes") << "'x'"
                                     << "x";
    }
    void cleanSheetName()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(CleanSheetName(text), expected);
    }

    // Every UTF-16 code unit on its own: the name keeps exactly the unaccented ASCII letters, digits and
    // space.
    void cleanSheetNameKeepsOnlyAsciiLettersDigitsAndSpace()
    {
        // The counter is wider than 16 bits on purpose: a 16-bit one would wrap from 0xffff to 0
        // and the loop would never end.
        for (char32_t code = 0; code <= 0xffff; ++code) {
            const QChar c(code);
            const bool expected = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')
                || (c >= u'0' && c <= u'9') || c == u' ';
            const QString kept = CleanSheetName(QString(c));
            // Reports only a mismatch and stops at the first, naming the code: if A were lost, the
            // message would read U+0041 dropped.
            if (kept != (expected ? QString(c) : QString()))
                QFAIL(qPrintable(QStringLiteral("U+%1 %2")
                                     .arg(uint(code), 4, 16, QLatin1Char('0'))
                                     .arg(expected ? QStringLiteral("dropped") : QStringLiteral("kept"))));
        }
    }

    void composeSheetName_data()
    {
        QTest::addColumn<NamingOption>("option");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("sheetName");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("expected");
        // The path plays no part in this option; only the cleaned sheet name is returned.
        QTest::newRow("option 1") << NamingOption::SheetName << "/r/Q1.Sales.xlsx"
                                  << "North-East"
                                  << "old"
                                  << "NorthEast";
        // The extension goes first, leaving /Reports/Q1.Sales, then the folders, leaving Q1.Sales.
        // Cleaning drops the dot, and North-East becomes NorthEast before the two parts are
        // joined.
        QTest::newRow("option 2 worked example") << NamingOption::FileAndSheet << "/Reports/Q1.Sales.xlsx"
                                                 << "North-East"
                                                 << "old"
                                                 << "Q1Sales - NorthEast";
        QTest::newRow("option 1 nothing left") << NamingOption::SheetName << "/r/Book.xlsx"
                                               << "-_-"
                                               << "old"
                                               << "";
        // The separator is added even when the sheet part is empty, so the name ends in a hyphen
        // and a space.
        QTest::newRow("option 2 nothing left of the sheet") << NamingOption::FileAndSheet << "/r/Book.xlsx"
                                                            << "-_-"
                                                            << "old"
                                                            << "Book - ";
        // Fixes the order of the steps. Cutting at the last dot gives /my and then my; taking the
        // folders off first would have given Book.
        QTest::newRow("option 2 dot in folder") << NamingOption::FileAndSheet << "/my.files/Book"
                                                << "S"
                                                << ""
                                                << "my - S";
        // Shows that the parts are cleaned before they are joined. Cleaning the joined text would
        // also drop the hyphen of the separator and leave two spaces between ab and cd.
        QTest::newRow("option 2 hyphen of the separator stays") << NamingOption::FileAndSheet << "/a-b.xlsx"
                                                                << "c-d"
                                                                << ""
                                                                << "ab - cd";
        // The current name is handed back unchanged, whatever the path and the sheet name are.
        QTest::newRow("neither keeps the current name") << NamingOption::Neither << "/r/Book.xlsx"
                                                        << "Sheet"
                                                        << "Previous"
                                                        << "Previous";
        QTest::newRow("neither at the start") << NamingOption::Neither << "/r/Book.xlsx"
                                              << "Sheet"
                                              << ""
                                              << "";
    }
    void composeSheetName()
    {
        QFETCH(NamingOption, option);
        QFETCH(QString, path);
        QFETCH(QString, sheetName);
        QFETCH(QString, current);
        QFETCH(QString, expected);
        QCOMPARE(ComposeSheetName(option, path, sheetName, current), expected);
    }

    // The worksheet's own name, in any script, with only what the office refuses replaced one for one.
    void originalNames_data()
    {
        QTest::addColumn<QString>("sheetName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Cyrillic") << "Данные"
                                  << "Данные";
        QTest::newRow("Japanese") << "売上"
                                  << "売上";
        QTest::newRow("Greek with a digit") << "Πωλήσεις 2024"
                                            << "Πωλήσεις 2024";
        QTest::newRow("punctuation and accents") << "Café & Co (net), 5% - #1!"
                                                 << "Café & Co (net), 5% - #1!";
        QTest::newRow("outside the basic plane") << "Q1 📈"
                                                 << "Q1 📈";
        // Each of the seven refused characters becomes one underscore, so the length of the name
        // does not change.
        QTest::newRow("every refused character") << "a[b]c*d?e:f/g\\h"
                                                 << "a_b_c_d_e_f_g_h";
        // An apostrophe is replaced only as the first or last character; the row with O'Brien
        // shows that one inside is kept.
        QTest::newRow("apostrophes at the ends") << "'quoted'"
                                                 << "_quoted_";
        QTest::newRow("apostrophe inside stays") << "O'Brien"
                                                 << "O'Brien";
        QTest::newRow("a lone apostrophe") << "'"
                                           << "_";
        QTest::newRow("control character") << "Tab\there"
                                           << "Tab_here";
        QTest::newRow("spaces kept") << " Sales "
                                     << " Sales ";
        // The one case where the result is longer than the input: an empty name becomes a single
        // underscore.
        QTest::newRow("empty") << ""
                               << "_";
    }
    void originalNames()
    {
        QFETCH(QString, sheetName);
        QFETCH(QString, expected);
        const QString name = ComposeSheetName(
            NamingOption::Original, QStringLiteral("/r/Book.xlsx"), sheetName, QStringLiteral("old"));
        QCOMPARE(name, expected);
        // Whatever came in, the composed name must be one that OfficeTakes accepts.
        QVERIFY(OfficeTakes(name));
        // Ties the two functions together: a name is changed exactly when OfficeTakes refuses it.
        // O'Brien is accepted and stays, while 'quoted' is refused and altered.
        QCOMPARE(OfficeTakes(sheetName), sheetName == expected);
    }

    void sameOfficeName_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("ASCII case") << "Data"
                                    << "DATA" << true;
        QTest::newRow("Cyrillic case") << "Данные"
                                       << "ДАННЫЕ" << true;
        // The capital sigma has two small forms, and the second text ends in the one used at the
        // end of a word. Lowering each letter by itself would give the other form there, so the
        // comparison has to fold both to the same letter.
        QTest::newRow("Greek, final sigma") << "ΠΩΛΗΣΕΙΣ"
                                            << "πωλησεις" << true;
        // Only letter case is ignored; an accent still makes two names different.
        QTest::newRow("accent differs") << "Cafe"
                                        << "Café" << false;
        QTest::newRow("different") << "Sales"
                                   << "Costs" << false;
    }
    void sameOfficeName()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        // Asked in both directions, because the answer must not depend on which name comes first.
        QTEST(SameOfficeName(a, b), "same");
        QTEST(SameOfficeName(b, a), "same");
    }

    // The count is both input and output: each matching sheet adds one to the value passed in, so
    // 4 becomes 5 after one match, and a search without a match leaves it alone.
    void sheetNameExists_data()
    {
        QTest::addColumn<QStringList>("sheets");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<int>("countBefore");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("countAfter");
        QTest::newRow("absent") << list({ "Sheet1", "Data" }) << "Notes" << false << 0 << false << 0;
        QTest::newRow("present") << list({ "Sheet1", "Data" }) << "Data" << false << 0 << true << 1;
        QTest::newRow("adds to the count") << list({ "Data" }) << "Data" << false << 4 << true << 5;
        QTest::newRow("letter case is not a clash") << list({ "Data" }) << "data" << false << 0 << false << 0;
        // The search does not stop at the first match: X stands at both ends of the list and the
        // count rises by 2.
        QTest::newRow("every sheet examined") << list({ "X", "a", "X" }) << "X" << false << 0 << true << 2;
        QTest::newRow("empty document") << QStringList() << "" << false << 0 << false << 0;
        QTest::newRow("letter case as the office compares")
            << list({ "Data", "ДАННЫЕ", "data" }) << "данные" << true << 0 << true << 1;
        // Data and data both match DATA when case is ignored, so the count rises by 2; the
        // Cyrillic sheet does not match.
        QTest::newRow("every spelling counts")
            << list({ "Data", "ДАННЫЕ", "data" }) << "DATA" << true << 0 << true << 2;
        QTest::newRow("ignoring case, absent") << list({ "Data" }) << "Daten" << true << 3 << false << 3;
    }
    void sheetNameExists()
    {
        QFETCH(QStringList, sheets);
        QFETCH(QString, name);
        QFETCH(bool, ignoreCase);
        QFETCH(int, countBefore);
        QFETCH(bool, exists);
        QFETCH(int, countAfter);
        // Passed by reference and changed by the call, so it starts from the row's countBefore and
        // is compared with countAfter below.
        int duplicateCount = countBefore;
        QCOMPARE(SheetNameExists(
                     sheets, name, duplicateCount, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive),
            exists);
        QCOMPARE(duplicateCount, countAfter);
    }

    // With the count at 0, 'Data' and 'Data2' in the document: the numbered name is not tested again.
    void makeSheetNameUniqueTestsOnce()
    {
        FakeOffice office;
        office.initialSheets = { QStringLiteral("Data"), QStringLiteral("Data2") };
        auto document = office.makeDocument(office.generation());
        int duplicateCount = 0;
        // Data matches one sheet, which raises the count from 0 to 1, and the number added to the
        // name is one more than the count: Data2.
        QCOMPARE(
            MakeSheetNameUnique(*document, QStringLiteral("Data"), duplicateCount), QStringLiteral("Data2"));
        QCOMPARE(duplicateCount, 1);
        // Nothing matches Other, so it comes back without a number. The count keeps its 1 from the
        // call before, as it runs on across names and is not reset.
        QCOMPARE(
            MakeSheetNameUnique(*document, QStringLiteral("Other"), duplicateCount), QStringLiteral("Other"));
        QCOMPARE(duplicateCount, 1);
        // One request per test, whatever the number of sheets.
        QCOMPARE(office.calls(QStringLiteral("sheetNames")), 2);
        // Would be above 0 if the names were fetched sheet by sheet.
        QCOMPARE(office.calls(QStringLiteral("sheetName")), 0);
    }

    void makeSheetNameUniqueFailureLeavesCount()
    {
        FakeOffice office;
        auto document = office.makeDocument(office.generation());
        // Set after the document is made, so that the failure hits the request for the names
        // inside the tested call.
        office.failCall(QStringLiteral("sheetNames"));
        int duplicateCount = 3;
        QVERIFY_THROWS_EXCEPTION(
            Failure, MakeSheetNameUnique(*document, QStringLiteral("Sheet1"), duplicateCount));
        // The names are requested before anything is counted, so a failed request passes its
        // exception to the caller and leaves the count at 3.
        QCOMPARE(duplicateCount, 3);
    }
};

// No GUI application is needed, since the office is a fake and the rest works on plain text.
QTEST_GUILESS_MAIN(TestSheetNaming)
#include "TestSheetNaming.moc"
