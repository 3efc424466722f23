#pragma once

#include <QString>

class Dialogs;

namespace ErrorReport {

/// The report's text exactly as composed: description, CR LF, location, "at line ", number, CR CR, request.
QString compose(const QString& description, const QString& location, int line);

/// Shows the report as a modal warning box titled "Application Error" and waits for OK.
void show(Dialogs& dialogs, const QString& description, const QString& location, int line);

} // namespace ErrorReport
