#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

// Workbooks with charts, written by hand as .xlsx packages: the office writes no chart through our kit.
namespace ChartWorkbooks {

/**
 * An .xlsx with worksheets and chart sheets in the given tab order (name, whether a chart sheet). A
 * worksheet named "… chart" holds nothing but a chart; the others hold their name in A1. Each chart is a
 * bar chart of three numbers it carries itself. The relationship ids run against the tab order, so that
 * only the ids tie a sheet to its kind.
 */
QByteArray workbookWithChartSheets(const QList<std::pair<QString, bool>>& sheets);

} // namespace ChartWorkbooks
