/*
 * Keeps the record of an office left running as a small JSON file and decides from it what happens
 * to that office. read() and write() go through fromJson() and toJson(), which must agree on keys
 * and value types. deadline(), onStart() and watch() only compute: the caller supplies the time,
 * the memory use and whether the office is alive, and carries out the answer.
 */
#include "import/KeptOffice.h"

#include <algorithm>
#include <limits>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace KeptOffice {

QString statePath(const QString& profileDir)
{
    return profileDir + QStringLiteral("/mergeloft-kept-office.json");
}

QByteArray toJson(const State& state)
{
    const QJsonObject object {
        { QStringLiteral("officePid"), QString::number(state.officePid) },
        { QStringLiteral("deadline"), QString::number(state.deadline) },
        { QStringLiteral("soffice"), state.soffice },
        { QStringLiteral("headless"), state.headless },
        { QStringLiteral("inUse"), state.inUse },
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<State> fromJson(const QByteArray& json)
{
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    // Numbers as text: a JSON number is a double and would round a deadline far away.
    const auto number = [&](const char* key, qint64& value) {
        bool valid = false;
        // A missing key or a value that is not a string yields empty text, which does not convert,
        // so a plain JSON number is refused too.
        value = object.value(QLatin1String(key)).toString().toLongLong(&valid);
        return valid;
    };
    State state;
    // A deadline already past is still a valid record; watch() then answers End for a living
    // office.
    if (!number("officePid", state.officePid) || state.officePid <= 0 || !number("deadline", state.deadline))
        return std::nullopt;
    const QJsonValue soffice = object.value(QLatin1String("soffice"));
    const QJsonValue headless = object.value(QLatin1String("headless"));
    const QJsonValue inUse = object.value(QLatin1String("inUse"));
    if (!soffice.isString() || !headless.isBool() || !inUse.isBool())
        return std::nullopt;
    state.soffice = soffice.toString();
    state.headless = headless.toBool();
    state.inUse = inUse.toBool();
    return state;
}

std::optional<State> read(const QString& profileDir)
{
    QFile file(statePath(profileDir));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return fromJson(file.read(65536));
}

bool write(const QString& profileDir, const State& state)
{
    QSaveFile file(statePath(profileDir));
    // The old record stays in place until commit() succeeds, so a failed open or write leaves it
    // untouched.
    return file.open(QIODevice::WriteOnly) && file.write(toJson(state)) >= 0 && file.commit();
}

void remove(const QString& profileDir)
{
    QFile::remove(statePath(profileDir));
}

qint64 deadline(qint64 now, qint64 seconds)
{
    constexpr qint64 latest = std::numeric_limits<qint64>::max();
    if (seconds <= 0)
        return now;
    // Comparing against the room left avoids overflowing in seconds * 1000. From now = 5000, 30
    // seconds give 35000. now must not be negative, or latest - now would itself overflow.
    if (seconds > (latest - now) / 1000)
        return latest;
    return now + seconds * 1000;
}

Found onStart(const std::optional<State>& state, bool officeAlive, const QString& soffice, bool headless)
{
    if (!state)
        return Found::Nothing;
    // Whatever serves the pipe was left by a run that ended without leaving it idle: it may hold anything.
    if (state->inUse)
        return Found::Replace;
    if (!officeAlive)
        return Found::Gone;
    if (state->soffice != soffice || state->headless != headless)
        return Found::Replace;
    return Found::Reuse;
}

Watch watch(
    const std::optional<State>& state, bool officeAlive, qint64 now, qint64 residentKb, qint64 renewAboveKb)
{
    if (!state)
        return Watch { Watch::Action::Leave, 0 };
    // In use: ended only once the run's lock is free, that is when the run died without leaving it idle.
    if (state->inUse)
        return Watch { Watch::Action::End, 0 };
    if (!officeAlive)
        return Watch { Watch::Action::Leave, 0 };
    if (now >= state->deadline)
        return Watch { Watch::Action::End, 0 };
    // With 20000 ms left even a large office is left to wait for its end; with exactly 30000 ms it
    // is still renewed.
    if (residentKb > renewAboveKb && state->deadline - now >= RenewLeastMs)
        return Watch { Watch::Action::Renew, 0 };
    // The last wait is shortened to meet the deadline: 400 ms left gives 400, 5000 ms left gives
    // 1000. The deadline check above keeps the result positive.
    return Watch { Watch::Action::Wait, std::min(state->deadline - now, PollMs) };
}

} // namespace KeptOffice
