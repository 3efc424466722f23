#pragma once

#include <QByteArray>

/**
 * @brief The parts of the reliability test that run in a process of their own.
 *
 * "unreadable": as the user nobody, with an office of its own, imports an ordinary workbook and one it
 * may not read; prints "CASE\t<id>\t<reports>\t<outcome>", "RUN\t<reports>\t<changed>\t<leftover>" and
 * "PROBLEM\t<text>" lines; exits 0 when all held, 1 when not, 77 when the case cannot be made.
 * "select-option2 <folder>": a main window on the settings in the folder selects Option2, prints
 * "selected" and waits to be killed.
 */
namespace ReliabilityChild {

int run(const QByteArray& role);

} // namespace ReliabilityChild
