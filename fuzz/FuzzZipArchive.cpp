#include "Fuzz.h"
#include "import/ZipArchive.h"

#include <limits>

// Packages come from anywhere: whatever the bytes, reading them neither crashes nor reads past them, and a
// member reads as the same bytes however much of it is asked for.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<ZipArchive> archive = ZipArchive::fromBytes(bytes);
    if (!archive)
        return 0;
    for (const QString& name : archive->names()) {
        Fuzz::require(archive->contains(name), "a listed member is there", name);
        const std::optional<QByteArray> whole = archive->read(name, std::numeric_limits<qsizetype>::max());
        const std::optional<QByteArray> head = archive->read(name, 64);
        Fuzz::require(archive->read(name, std::numeric_limits<qsizetype>::max()) == whole,
            "a member reads the same twice", name);
        if (whole && head)
            Fuzz::require(*head == whole->left(64), "a member cut short is the start of the whole", name);
        if (head)
            Fuzz::require(head->size() <= 64, "a member cut short is no longer than asked", name);
    }
    return 0;
}
