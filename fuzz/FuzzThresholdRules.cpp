/*
 * Feeds arbitrary bytes to the threshold rule parsers and checks properties of what they return.
 * The raw bytes go to both sheet parsers, while the text before the first U+0000 serves as
 * reference, cell and formula, and the text after it as the sheet name. Some calls have their
 * result dropped: they only have to return.
 */
#include "Fuzz.h"
#include "import/ThresholdRules.h"

namespace {

// Both parsers' results pass through here. A threshold may have both fields empty, but not both
// filled.
void requireSound(const QList<ThresholdRules::Rule>& rules, const QString& input)
{
    for (const ThresholdRules::Rule& rule : rules) {
        for (const ThresholdRules::Threshold& threshold : rule.thresholds)
            Fuzz::require(threshold.formula.isEmpty() || threshold.constant.isEmpty(),
                "a threshold is a number or a formula, not both", input, threshold.formula);
    }
}

} // namespace

// Worksheet XML and the formulas in it come from the workbook's file: whatever the text, parsing it does
// not crash, and what comes out keeps to the shapes the office side relies on.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto [text, sheet] = Fuzz::twoTexts(data, size);

    requireSound(ThresholdRules::excelRules(bytes), text);
    requireSound(ThresholdRules::openDocumentRules(bytes, sheet), text);

    for (const auto syntax : { ThresholdRules::Syntax::Excel, ThresholdRules::Syntax::OpenDocument }) {
        ThresholdRules::rangesOf(text, syntax);
        if (const auto reference = ThresholdRules::plainReference(text, syntax)) {
            // Both indexes count from 0. Three letters give 26 + 676 + 17576 = 18278 columns, so
            // ZZZ is 18277, and row 9999999 is index 9999998.
            Fuzz::require(reference->column >= 0 && reference->column < 26 * 26 * 26 + 26 * 26 + 26
                    && reference->row >= 0 && reference->row < 9999999,
                "a reference's cell is within three letters and seven digits", text);
            Fuzz::require(ThresholdRules::plainReference(QLatin1Char(' ') + text, syntax).has_value(),
                "spaces around a reference do not matter", text);
        }
    }
    // The cell's column and row are given twice, as the first and the last corner, so the key
    // describes a range of one cell.
    if (const auto cell = ThresholdRules::cellOf(text))
        Fuzz::require(ThresholdRules::rangesOf(text, ThresholdRules::Syntax::Excel)
                == ThresholdRules::rangesKey({ { cell->first, cell->second, cell->first, cell->second } }),
            "a cell is a range of one cell", text);

    const QString converted = ThresholdRules::apiFormula(text);
    Fuzz::require(
        converted.size() <= text.size(), "converting a formula only drops characters", text, converted);
    if (!text.contains(QLatin1Char('[')))
        Fuzz::require(
            converted == text, "a formula without references in brackets stays as it is", text, converted);
    // The text after the U+0000 is reused here as the first argument, so arbitrary and empty
    // values both reach it.
    const ThresholdRules::Threshold threshold = ThresholdRules::threshold(sheet, text);
    Fuzz::require(threshold.formula.isEmpty() || threshold.constant.isEmpty(),
        "a threshold is a number or a formula, not both", text);
    return 0;
}
