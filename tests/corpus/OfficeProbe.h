#pragma once

#include <QString>

class CalcDocument;
class OfficeBackend;

/**
 * @brief Looks into the office the way the import never does, to show that a check can fail.
 */
namespace OfficeProbe {

/// Opens the file hidden with its macros allowed to run without asking, reads the text of one cell of
/// its first sheet and closes it again.
QString cellWithMacrosAllowed(OfficeBackend& backend, const QString& path, int row, int column);

/// Sends a signal to every process of the backend's office; returns how many were signalled.
int signalOffice(OfficeBackend& backend, int signal);

/// The processes of the backend's office that still run.
int officeProcessCount(OfficeBackend& backend);

/// How many charts a sheet of a document of the office holds.
int chartCount(OfficeBackend& backend, CalcDocument& document, const QString& sheet);

} // namespace OfficeProbe
