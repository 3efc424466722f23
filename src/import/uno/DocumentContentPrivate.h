/*
 * Holds the state behind a DocumentContent: the connection, the session's life, the document and
 * whether it is owned.
 */
#pragma once

#include "import/uno/DocumentContent.h"
#include "import/uno/process/OfficeConnection.h"

#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>

class DocumentContent::Private
{
public:
    Private(OfficeConnection& connection, std::shared_ptr<BridgeLife> life,
        css::uno::Reference<css::sheet::XSpreadsheetDocument> document, bool owned)
        : m_connection(connection)
        , m_life(std::move(life))
        , m_document(std::move(document))
        , m_owned(owned)
    { }

    css::uno::Reference<css::sheet::XSpreadsheet> sheet(const QString& name);

    /* A plain reference, so the connection must outlive this object, while the life and the
       document are held by counted references. */
    OfficeConnection& m_connection;
    std::shared_ptr<BridgeLife> m_life;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_document;
    bool m_owned;
};
