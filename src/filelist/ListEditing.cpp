#include "filelist/ListEditing.h"

#include "base/Locations.h"
#include "base/Procedure.h"
#include "base/WindowState.h"
#include "filelist/FileList.h"

namespace {

/// Moves the selected entry by inserting a copy beside its neighbour and removing the original.
/// `offset` is -1 for up and +1 for down.
void move(FileList& list, const WindowState& window, Dialogs& dialogs, const QString& location, int offset)
{
    Procedure procedure(dialogs, location);
    if (procedure.test(100, [&] { return window.isBusy(); }))
        return;
    if (procedure.test(102, [&] { return list.count() == 0; }))
        return;
    int i = 0;
    procedure.step(104, [&] { i = list.selected(); });
    // With nothing selected there is no neighbour to exchange with: only the focus moves.
    const bool atEdge
        = procedure.test(106, [&] { return i < 1 || (offset < 0 ? i < 2 : i >= list.count()); });
    if (atEdge) {
        procedure.step(118, [&] { list.focus(); });
        return;
    }
    const int insertAt = offset < 0 ? i - 1 : i + 2;
    const int removeAt = offset < 0 ? i + 1 : i;
    const int target = i + offset;
    // Without the copy in place, the removal would take away an entry for good.
    const bool inserted = procedure.step(108, [&] { list.insert(insertAt, list.text(i)); });
    if (inserted)
        procedure.step(110, [&] { list.remove(removeAt); });
    procedure.step(112, [&] { list.select(target); });
    procedure.step(114, [&] { list.makeVisible(target); });
    procedure.step(116, [&] { list.focus(); });
}

} // namespace

namespace ListEditing {

void moveUp(FileList& list, const WindowState& window, Dialogs& dialogs)
{
    move(list, window, dialogs, Locations::moveUp(), -1);
}

void moveDown(FileList& list, const WindowState& window, Dialogs& dialogs)
{
    move(list, window, dialogs, Locations::moveDown(), +1);
}

void clearList(FileList& list, const WindowState& window, Dialogs& dialogs)
{
    Procedure procedure(dialogs, Locations::clearList());
    procedure.step(100, [&] {
        if (!window.isBusy())
            list.clear();
    });
}

void removeSelected(FileList& list, const WindowState& window)
{
    if (window.isBusy() || list.count() == 0)
        return;
    const int position = list.selected();
    if (position > 0)
        list.remove(position);
}

} // namespace ListEditing
