#include "import/SheetLinks.h"

#include <QtTest>

// Links between imported sheets of one workbook, rewritten to the sheets' new names.
class TestSheetLinks : public QObject
{
    Q_OBJECT

private:
    // Each origin holds the workbook path, the sheet's name there and its new name in the
    // document. Between them the three cover a plain name, a name with spaces and names with an
    // apostrophe, and the rows below rely on these exact pairs.
    static QList<SheetOrigin> group(const QString& path)
    {
        return { SheetOrigin { path, QStringLiteral("Data"), QStringLiteral("Data2") },
            SheetOrigin { path, QStringLiteral("My Sheet"), QStringLiteral("Book - My Sheet") },
            SheetOrigin { path, QStringLiteral("It's"), QStringLiteral("O'Neil") } };
    }

private slots:
    void rewrite_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("formula");
        QTest::addColumn<QString>("expected");
        const QString book = QStringLiteral("/data/Book.xlsx");
        // The part of a link before the sheet name: the quoted file URL and "#".
        const QString u = QStringLiteral("'file:///data/Book.xlsx'#");

        // The text needs no leading "=" to be rewritten. The new name is put in quotes even where,
        // as with Data2, the old one had none.
        QTest::newRow("cell") << book << u + QStringLiteral("$Data.B2") << QStringLiteral("$'Data2'.B2");
        QTest::newRow("in a formula") << book << QStringLiteral("=") + u + QStringLiteral("$Data.B2+B1")
                                      << QStringLiteral("=$'Data2'.B2+B1");
        // The second end of the range names no sheet, so replacing the link at the first end is
        // enough and ":B3" stays.
        QTest::newRow("range ending on the same sheet")
            << book << QStringLiteral("=SUM(") + u + QStringLiteral("$Data.B2:B3)")
            << QStringLiteral("=SUM($'Data2'.B2:B3)");
        QTest::newRow("quoted sheet name")
            << book << QStringLiteral("=") + u + QStringLiteral("$'My Sheet'.A1*2")
            << QStringLiteral("=$'Book - My Sheet'.A1*2");
        // Inside quotes an apostrophe is doubled. $'It''s' therefore has to be read as It's to
        // find its origin, and the new name O'Neil has to be written as 'O''Neil'.
        QTest::newRow("quotes in both names")
            << book << QStringLiteral("=") + u + QStringLiteral("$'It''s'.$A$1")
            << QStringLiteral("=$'O''Neil'.$A$1");
        QTest::newRow("case of the sheet name ignored")
            << book << QStringLiteral("=") + u + QStringLiteral("$DATA.B2") << QStringLiteral("=$'Data2'.B2");
        // Rewriting goes on after the first link, and the quoted criterion passes through
        // unchanged.
        QTest::newRow("two links and a criterion")
            << book
            << QStringLiteral("=SUM(") + u + QStringLiteral("$Data.B2:B3)+COUNTIF(") + u
                + QStringLiteral("$Data.B1:B3;\">1\")")
            << QStringLiteral("=SUM($'Data2'.B2:B3)+COUNTIF($'Data2'.B1:B3;\">1\")");
        // Link text inside a string literal is data, not a reference. The doubled quotes around x
        // do not end the literal; reading them as its end would put the scan out of step and miss
        // the real link behind it.
        QTest::newRow("string literal untouched")
            << book
            << QStringLiteral("=\"") + u + QStringLiteral("$Data.B2 \"\"x\"\"\"&") + u
                + QStringLiteral("$Data.B3")
            << QStringLiteral("=\"") + u + QStringLiteral("$Data.B2 \"\"x\"\"\"&$'Data2'.B3");
        // Both ends carry a link of their own, and each gets the new name of its own sheet.
        QTest::newRow("range across two imported sheets")
            << book
            << QStringLiteral("=SUM(") + u + QStringLiteral("$Data.B2:") + u
                + QStringLiteral("$'My Sheet'.B3)")
            << QStringLiteral("=SUM($'Data2'.B2:$'Book - My Sheet'.B3)");
        // Data is imported but Other is not. Replacing just the first end would leave a range
        // running from this document into another file, so the whole range stays.
        QTest::newRow("range to a sheet not imported stays")
            << book
            << QStringLiteral("=SUM(") + u + QStringLiteral("$Data.B2:") + u + QStringLiteral("$Other.B3)")
            << QStringLiteral("=SUM(") + u + QStringLiteral("$Data.B2:") + u + QStringLiteral("$Other.B3)");
        QTest::newRow("sheet not imported stays")
            << book << QStringLiteral("=") + u + QStringLiteral("$Other.A1")
            << QStringLiteral("=") + u + QStringLiteral("$Other.A1");
        // The sheet name Data matches an origin, but the workbook does not; both have to match
        // before a link is replaced.
        QTest::newRow("other workbook stays") << book << QStringLiteral("='file:///data/Other.xlsx'#$Data.A1")
                                              << QStringLiteral("='file:///data/Other.xlsx'#$Data.A1");
        // A reference without a file URL already points into this document, so it stays although
        // an origin has the same sheet name.
        QTest::newRow("own quoted sheet untouched")
            << book << QStringLiteral("=$'My Sheet'.A1+") + u + QStringLiteral("$Data.A1")
            << QStringLiteral("=$'My Sheet'.A1+$'Data2'.A1");
        QTest::newRow("quote in the file name")
            << QStringLiteral("/data/o'k.xlsx") << QStringLiteral("='file:///data/o''k.xlsx'#$Data.B2")
            << QStringLiteral("=$'Data2'.B2");
        // The office leaves "%" and "#" encoded when it shows a location in a formula.
        QTest::newRow("escapes in the file name")
            << QStringLiteral("/data/bü %25 #1.xlsx")
            << QStringLiteral("='file:///data/bü %2525 %231.xlsx'#$Data.B2")
            << QStringLiteral("=$'Data2'.B2");
        QTest::newRow("plain formula") << book << QStringLiteral("=B1*C1") << QStringLiteral("=B1*C1");
        // No cell follows the sheet name, so this is not a complete link and comes back unchanged.
        QTest::newRow("unterminated") << book << QStringLiteral("='file:///data/Book.xlsx'#$Data")
                                      << QStringLiteral("='file:///data/Book.xlsx'#$Data");
    }

    void rewrite()
    {
        QFETCH(QString, path);
        QFETCH(QString, formula);
        QFETCH(QString, expected);
        // The origins take the path of the row, so the file name rows test the match between path
        // and URL as well.
        const SheetLinks::Rewriter rewriter(group(path));
        QCOMPARE(rewriter.rewrite(formula), expected);
    }

    void nothingToRewriteWithoutSheets()
    {
        // With no origins mayApply turns the formula down, and calling rewrite anyway has to be
        // harmless.
        const SheetLinks::Rewriter rewriter({});
        const QString formula = QStringLiteral("='file:///data/Book.xlsx'#$Data.B2");
        QVERIFY(!rewriter.mayApply(formula));
        QCOMPARE(rewriter.rewrite(formula), formula);
    }

    void hasLink_data()
    {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<bool>("linked");
        const QString u = QStringLiteral("'file:///data/Other.xlsx'#");
        QTest::newRow("cell") << QStringLiteral("=") + u + QStringLiteral("$Prices.A1") << true;
        QTest::newRow("in a sum") << QStringLiteral("=1+SUM(") + u + QStringLiteral("$'Q 1'.A1:B2)") << true;
        // Array formulas are shown in braces, so a link may follow "{=" as well.
        QTest::newRow("array") << QStringLiteral("{=") + u + QStringLiteral("$Prices.A2:A3}") << true;
        QTest::newRow("quotes in the URL") << QStringLiteral("='file:///data/It''s.xlsx'#$Prices.A1") << true;
        // A quoted sheet name alone is no link: its closing quote is followed by ".", not by "#".
        QTest::newRow("no link") << QStringLiteral("=$'My Data'.A1*2") << false;
        // The characters '# occur here only inside a string literal, so a plain search for them
        // would give the wrong answer.
        QTest::newRow("text that looks like one") << QStringLiteral("=\"'#\"&A1") << false;
        QTest::newRow("link text in a literal")
            << QStringLiteral("=\"") + u + QStringLiteral("$Prices.A1\"") << false;
        // The literal holds the same misleading characters, but scanning has to go on behind it
        // and find the real link.
        QTest::newRow("link after a literal")
            << QStringLiteral("=\"'#\"&") + u + QStringLiteral("$Prices.A1") << true;
        // There is a "#" but no closing quote before it, so the URL never ends.
        QTest::newRow("unclosed quote") << QStringLiteral("='file:///data/Other.xlsx#") << false;
    }

    void hasLink()
    {
        QFETCH(QString, formula);
        QFETCH(bool, linked);
        QCOMPARE(SheetLinks::hasLink(formula), linked);
    }

    void urlNamesFile_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("names");
        // A URL may come as a formula shows it, with a plain space, or percent-encoded as in the
        // next row; both have to match the path.
        QTest::newRow("shown") << QStringLiteral("file:///data/a b.xlsx") << QStringLiteral("/data/a b.xlsx")
                               << true;
        // Decoding happens once: %C3%BC gives "ü", %20 a space, %23 "#", and %2525 gives "%25",
        // which is part of the file's real name. Decoding twice would turn it into "%". The
        // apostrophe is not doubled because this is a bare URL, not part of a formula.
        QTest::newRow("encoded") << QStringLiteral("file:///data/b%C3%BC%20%2525%20%23o'k.xlsx")
                                 << QStringLiteral("/data/bü %25 #o'k.xlsx") << true;
        // A relative path counts from the current folder, so the expected URL is built from that
        // folder at run time.
        QTest::newRow("relative path")
            << QStringLiteral("file://") + QDir::currentPath() + QStringLiteral("/x.xls")
            << QStringLiteral("x.xls") << true;
        QTest::newRow("other file") << QStringLiteral("file:///data/a.xlsx") << QStringLiteral("/data/b.xlsx")
                                    << false;
        // The scheme decides: an address that is not a file URL names no local file, however alike
        // the rest looks.
        QTest::newRow("not a file") << QStringLiteral("http://data/a.xlsx") << QStringLiteral("/data/a.xlsx")
                                    << false;
    }

    void urlNamesFile()
    {
        QFETCH(QString, url);
        QFETCH(QString, path);
        QFETCH(bool, names);
        QCOMPARE(SheetLinks::urlNamesFile(url, path), names);
    }
};

QTEST_GUILESS_MAIN(TestSheetLinks)
#include "TestSheetLinks.moc"
