#pragma once

#include "OfficeConnection.h"

#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets2.hpp>
#include <QHash>
#include <QString>

/**
 * @brief Pasted sheets held aside until the import into a Calc document ends.
 *
 * Inserting a sheet in front of others, moving or removing one makes Calc rework every formula of the
 * document, so a document filled sheet by sheet at the front costs time with the square of its size.
 * While a document is staged it holds only its empty placeholder sheets: each paste goes to the end of a
 * hidden staging document instead, and materialize() puts the copies in their placeholders' places, each
 * appended once. Used where no one watches the document fill (the batch program).
 */
class SheetStaging
{
public:
    SheetStaging(OfficeConnection& connection, std::shared_ptr<BridgeLife> life,
        css::uno::Reference<css::sheet::XSpreadsheetDocument> target);
    /// Closes the staging document; what was still staged is dropped.
    ~SheetStaging();
    SheetStaging(const SheetStaging&) = delete;
    SheetStaging& operator=(const SheetStaging&) = delete;

    /**
     * Stages a copy of the source's worksheet for the target's sheet named `placeholder`, replacing what
     * was staged for it before. Returns false, staging nothing, for a worksheet with links to other
     * sheets or files (they would not survive a second copy): paste that one into the target itself.
     * Calls into the office directly: run it inside a connection call.
     */
    bool paste(const css::uno::Reference<css::sheet::XSpreadsheetDocument>& source,
        const rtl::OUString& sheetName, const rtl::OUString& placeholder);

    /// Replaces every placeholder by its staged copy, keeping the order of the target's sheets, and closes
    /// the staging document. Calls into the office directly: run it inside a connection call.
    void materialize();

    bool isEmpty() const { return m_staged.isEmpty(); }

private:
    bool hasLinks(const css::uno::Reference<css::container::XNamed>& copy) const;
    void close() noexcept;

    OfficeConnection& m_connection;
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_target;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_staging;
    css::uno::Reference<css::sheet::XSpreadsheets2> m_sheets;
    /// The staging document's links to other documents.
    css::uno::Reference<css::container::XNameAccess> m_links;
    /// Placeholder name in the target → sheet name in the staging document.
    QHash<QString, QString> m_staged;
    int m_counter = 0;
};
