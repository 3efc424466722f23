#include "base/Locations.h"

#include <algorithm>
#include <QSet>
#include <QtTest>

namespace {

/// One location as its error report must quote it; the texts are written out here and nowhere else.
struct Pinned
{
    const char* name;
    QString (*location)();
    const char* text;
};

const Pinned Table[] = {
    { "loadStep", Locations::loadStep, "in Tallowmere2021/08/31.Form1.Form_Load " },
    { "addFiles", Locations::addFiles, "in Tallowmere2021/08/31.Form1.PushButton1_Click " },
    { "addAllInFolder", Locations::addAllInFolder, "in Tallowmere2021/08/31.Form1.PushButton4_Click " },
    { "folderWalk", Locations::folderWalk, "in Quintrell2021/08/31.AddFolder.GetSubDirectories2016 " },
    { "moveUp", Locations::moveUp, "in Tallowmere2021/08/31.Form1.PushButton5_Click " },
    { "moveDown", Locations::moveDown, "in Tallowmere2021/08/31.Form1.PushButton6_Click " },
    { "clearList", Locations::clearList, "in Tallowmere2021/08/31.Form1.PushButton10_Click " },
    { "loadSamples", Locations::loadSamples, "in Tallowmere2021/08/31.Form1.PushButton11_Click " },
    { "importRun", Locations::importRun, "in Tallowmere2021/08/31.Form1.PushButton2_Click " },
    { "dropFiles", Locations::dropFiles, "in Tallowmere2021/08/31.Form1.ListView1_OLEDragDrop " },
    { "batchSave", Locations::batchSave, "in mergeloft-batch.SaveDocuments " },
};

const Pinned* pinned(const char* name)
{
    for (const Pinned& row : Table) {
        if (qstrcmp(row.name, name) == 0)
            return &row;
    }
    return nullptr;
}

} // namespace

// Where each procedure lives, as the error report quotes it: what the user sends to support on a
// screenshot, so every text stays exactly as it is.
class TestLocations : public QObject
{
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void everyListedEntryIsPinned();
};

void TestLocations::text_data()
{
    QTest::addColumn<QString>("named");
    QTest::addColumn<QByteArray>("expected");

    for (const Pinned& row : Table)
        QTest::newRow(row.name) << row.location() << QByteArray(row.text);
}

// The named entry and the listing's entry of the same name both give the text, byte for byte.
void TestLocations::text()
{
    QFETCH(QString, named);
    QFETCH(QByteArray, expected);

    QCOMPARE(named.toUtf8(), expected);

    const char* name = QTest::currentDataTag();
    const std::span<const Locations::Entry> entries = Locations::all();
    const auto listed = std::find_if(entries.begin(), entries.end(),
        [&](const Locations::Entry& entry) { return qstrcmp(entry.name, name) == 0; });
    QVERIFY2(listed != entries.end(), name);
    QCOMPARE(listed->text().toUtf8(), expected);
}

// An entry added to the table without its text written out above would go unchecked; a name listed twice
// would hide another entry.
void TestLocations::everyListedEntryIsPinned()
{
    QSet<QByteArray> names;
    for (const Locations::Entry& entry : Locations::all()) {
        QVERIFY2(!names.contains(entry.name), entry.name);
        names.insert(entry.name);
        const Pinned* row = pinned(entry.name);
        QVERIFY2(row, entry.name);
        QCOMPARE(entry.text().toUtf8(), QByteArray(row->text));
    }
}

QTEST_GUILESS_MAIN(TestLocations)
#include "TestLocations.moc"
