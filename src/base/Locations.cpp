/*
 * Supplies the texts that say in which step something happened, one function for each step, and a
 * table that lists the functions by name. Each text starts with "in " and ends with a blank, so
 * that ErrorReport::compose() can put "at line " straight after it.
 */
#include "base/Locations.h"

namespace Locations {

QString loadStep()
{
    return QStringLiteral("in Tallowmere2021/08/31.Form1.Form_Load ");
}

QString addFiles()
{
    return QStringLiteral("in Tallowmere2021/08/31.Form1.PushButton1_Click ");
}

QString addAllInFolder()
{
    return QStringLiteral("in Tallowmere2021/08/31.Form1.PushButton4_Click ");
}

QString folderWalk()
{
    return QStringLiteral("in Quintrell2021/08/31.AddFolder.GetSubDirectories2016 ");
}

QString moveUp()
{
    return QStringLiteral("in Tallowmere2021/08/31.Form1.PushButton5_Click ");
}

QString moveDown()
{
    return QStringLiteral("in Tallowmere2021/08/31.Form1.PushButton6_Click ");
}

QString clearList()
{
    return QStringLiteral("in Tallowmere2021/08/31.Form1.PushButton10_Click ");
}

QString loadSamples()
{
    return QStringLiteral("in Tallowmere2021/08/31.Form1.PushButton11_Click ");
}

QString importRun()
{
    return QStringLiteral("in Tallowmere2021/08/31.Form1.PushButton2_Click ");
}

QString dropFiles()
{
    return QStringLiteral("in Tallowmere2021/08/31.Form1.ListView1_OLEDragDrop ");
}

QString batchSave()
{
    return QStringLiteral("in mergeloft-batch.SaveDocuments ");
}

namespace {
// Holds the functions, not their texts, which lets the table be constexpr; a text is made only
// when its function is called. A new location has to be entered here as well, or all() will not
// list it.
constexpr Entry Table[] = {
    { "loadStep", loadStep },
    { "addFiles", addFiles },
    { "addAllInFolder", addAllInFolder },
    { "folderWalk", folderWalk },
    { "moveUp", moveUp },
    { "moveDown", moveDown },
    { "clearList", clearList },
    { "loadSamples", loadSamples },
    { "importRun", importRun },
    { "dropFiles", dropFiles },
    { "batchSave", batchSave },
};
} // namespace

std::span<const Entry> all()
{
    // The span refers to the static table, so it stays valid after the return.
    return Table;
}

} // namespace Locations
