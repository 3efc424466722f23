/*
 * Checks ListPaths::NormalizePath on arbitrary text. Each input becomes a path, is normalised
 * once, and the result is compared with a second, run-by-run account of the rule in expected.
 * Simpler properties that do not depend on expected follow, and the first one violated aborts the
 * run.
 */
#include "filelist/ListPaths.h"
#include "Fuzz.h"

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('/');
}

/// The same rule written run by run: a leading run of n separators becomes one, any other run
/// becomes ceil(n / 2) (pairs collapse, an odd one stays).
QString expected(const QString& path)
{
    QString result;
    qsizetype i = 0;
    while (i < path.size()) {
        if (!isSeparator(path[i])) {
            result.append(path[i++]);
            continue;
        }
        const qsizetype start = i;
        while (i < path.size() && isSeparator(path[i]))
            ++i;
        const qsizetype run = i - start;
        // Adding 1 before the integer division rounds up: inside a path 3 and 4 separators both
        // leave 2, and 5 leave 3. A run that starts at 0 gives 1 whatever its length.
        result.append(QString(start == 0 ? 1 : (run + 1) / 2, QLatin1Char('/')));
    }
    return result;
}

QString withoutSeparators(QString text)
{
    return text.remove(QLatin1Char('/'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = Fuzz::text(data, size);
    const QString result = ListPaths::NormalizePath(path);

    Fuzz::require(
        result == expected(path), "runs of separators collapse pairwise, a leading run to one", path, result);
    Fuzz::require(result.size() <= path.size(), "never longer than the path", path, result);
    Fuzz::require(
        withoutSeparators(result) == withoutSeparators(path), "only separators are removed", path, result);
    Fuzz::require(result.startsWith(QLatin1Char('/')) == path.startsWith(QLatin1Char('/')),
        "a rooted path stays rooted and no other becomes rooted", path, result);
    Fuzz::require(!result.startsWith(QLatin1String("//")), "no doubled separator at the start", path, result);
    if (!path.contains(QLatin1String("//")))
        Fuzz::require(result == path, "a path without doubled separators is unchanged", path, result);
    // Runs of three are excluded because they rightly leave two: "a///b" gives "a//b".
    if (!path.contains(QLatin1String("///")))
        Fuzz::require(!result.contains(QLatin1String("//")), "no doubled separator left from runs of two",
            path, result);
    return 0;
}
