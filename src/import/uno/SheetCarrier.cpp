#include "import/uno/SheetCarrier.h"

#include "import/uno/KeptLinkValues.h"
#include "import/uno/OfficeDocuments.h"
#include "import/uno/process/OfficeConnection.h"
#include "import/uno/RunClipboard.h"
#include "import/uno/SheetStaging.h"
#include "import/uno/TrailingSpace.h"
#include "import/uno/UnoConvert.h"
#include "import/uno/UnoWorkbookReader.h"

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/sheet/XSpreadsheets2.hpp>
#include <QFileInfo>
#include <QUrl>

using UnoConvert::toUno;

namespace SheetCarrier {

namespace {

/// The carrier document being filled.
class Filling
{
public:
    Filling(OfficeConnection& connection, const OfficeConnection::Session& session,
        ReadAhead::Questions questions, OfficeDocuments::Detection& detection)
        : m_connection(connection)
        , m_session(session)
        , m_questions(questions)
        , m_detection(detection)
    {
        m_connection.call(m_session.life, QStringLiteral("Cannot open a document to read ahead into"), [&] {
            m_document = OfficeDocuments::openHiddenCalc(m_session.context);
            const css::uno::Reference<css::beans::XPropertySet> properties(
                m_document, css::uno::UNO_QUERY_THROW);
            // Nothing here is ever undone.
            properties->setPropertyValue(rtl::OUString("IsUndoEnabled"), css::uno::Any(false));
            m_sheets.set(UnoConvert::present(m_document->getSheets()), css::uno::UNO_QUERY_THROW);
            m_links.set(properties->getPropertyValue(rtl::OUString("ExternalDocLinks")), css::uno::UNO_QUERY);
            m_initial = m_sheets->getElementNames();
        });
    }

    ~Filling()
    {
        try {
            m_connection.closeDocument(m_session.life, m_document);
        } catch (const std::exception&) {
            // A lost office took it along.
        }
    }
    Filling(const Filling&) = delete;
    Filling& operator=(const Filling&) = delete;

    /// The workbook's worksheets copied in; nothing when it cannot be carried (then nothing of it stays).
    std::optional<ReadAhead::Workbook> carry(const QString& path)
    {
        css::uno::Reference<css::sheet::XSpreadsheetDocument> source;
        try {
            source = UnoWorkbookReader::loadHidden(m_connection, m_session, m_detection, path);
        } catch (const OfficeLost&) {
            throw;
        } catch (const Failure&) {
            // Opened by the merging office, which reports why it cannot be read.
            return std::nullopt;
        }
        std::optional<ReadAhead::Workbook> carried;
        try {
            const QStringList names = UnoWorkbookReader::worksheetNames(
                m_connection, m_session, source, path, QStringLiteral("Cannot count the worksheets"));
            carried = m_connection.call(m_session.life, QStringLiteral("Cannot read the workbook ahead"),
                [&] { return copyWorksheets(source, path, names); });
        } catch (const OfficeLost&) {
            throw;
        } catch (const Failure&) {
            carried.reset();
        }
        m_connection.closeDocument(m_session.life, source);
        return carried;
    }

    /// Stores the carrier; false when it holds nothing or cannot be stored.
    bool store(const QString& file)
    {
        return m_connection.call(
            m_session.life, QStringLiteral("Cannot store the workbooks read ahead"), [&] {
                if (m_sheets->getElementNames().getLength() <= m_initial.getLength())
                    return false;
                for (const rtl::OUString& name : std::as_const(m_initial))
                    m_sheets->removeByName(name);
                // As the merged document will be: storing thousands of columns of their own width costs more
                // than everything else.
                TrailingSpace::makeStandard(m_document);
                const auto arguments = UnoConvert::properties({
                    { "FilterName", css::uno::Any(rtl::OUString("calc8")) },
                    { "Overwrite", css::uno::Any(true) },
                });
                css::uno::Reference<css::frame::XStorable>(m_document, css::uno::UNO_QUERY_THROW)
                    ->storeToURL(toUno(QString::fromUtf8(
                                     QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toEncoded())),
                        arguments);
                return true;
            });
    }

private:
    std::optional<ReadAhead::Workbook> copyWorksheets(
        const css::uno::Reference<css::sheet::XSpreadsheetDocument>& source, const QString& path,
        const QStringList& names)
    {
        ReadAhead::Workbook workbook { path, {} };
        QList<rtl::OUString> copies;
        const auto dropCopies = [&] {
            for (const rtl::OUString& copy : std::as_const(copies)) {
                if (m_sheets->hasByName(copy))
                    m_sheets->removeByName(copy);
            }
            return std::nullopt;
        };
        KeptLinkValues keptValues;
        for (const QString& name : names) {
            const rtl::OUString sheetName = toUno(name);
            if (RunClipboard::needsItsWorkbook(m_connection, source, sheetName))
                return dropCopies();
            std::optional<bool> hidden;
            if (m_questions.hidden)
                hidden = UnoWorkbookReader::isHidden(source, sheetName);
            std::optional<bool> empty;
            if (m_questions.empty)
                empty = UnoWorkbookReader::isEmpty(source, sheetName);
            const css::uno::Reference<css::container::XIndexAccess> byIndex(
                m_sheets, css::uno::UNO_QUERY_THROW);
            const sal_Int32 index = m_sheets->importSheet(source, sheetName, byIndex->getCount());
            const css::uno::Reference<css::container::XNamed> copy(
                m_connection.keptUntilClosed(m_document, byIndex->getByIndex(index)),
                css::uno::UNO_QUERY_THROW);
            copies << copy->getName();
            if (SheetStaging::hasLinks(m_links, copy))
                return dropCopies();
            const rtl::OUString carrierName = toUno(QStringLiteral("Carried %1").arg(++m_counter));
            copy->setName(carrierName);
            copies.last() = carrierName;
            keptValues.restore(source, sheetName, m_sheets, index);
            workbook.worksheets << ReadAhead::Worksheet { name, UnoConvert::toQt(carrierName), hidden,
                empty };
        }
        return workbook;
    }

    OfficeConnection& m_connection;
    OfficeConnection::Session m_session;
    const ReadAhead::Questions m_questions;
    css::uno::Reference<css::sheet::XSpreadsheetDocument> m_document;
    css::uno::Reference<css::sheet::XSpreadsheets2> m_sheets;
    css::uno::Reference<css::container::XNameAccess> m_links;
    css::uno::Sequence<rtl::OUString> m_initial;
    int m_counter = 0;
    OfficeDocuments::Detection& m_detection;
};

} // namespace

void build(OfficeConnection& connection, const QList<Part>& parts, ReadAhead::Questions questions,
    const std::atomic_bool& stop, const std::function<void(qsizetype, ReadAhead::Carrier)>& delivered)
{
    OfficeDocuments::Detection detection;
    try {
        const OfficeConnection::Session session = connection.session();
        for (qsizetype next = 0; next < parts.size() && !stop; ++next) {
            const Part& part = parts[next];
            ReadAhead::Carrier carrier { part.file, {} };
            {
                Filling filling(connection, session, questions, detection);
                for (const QString& path : part.paths) {
                    if (stop)
                        break;
                    if (std::optional<ReadAhead::Workbook> workbook = filling.carry(path))
                        carrier.workbooks << std::move(*workbook);
                }
                if (stop || carrier.workbooks.isEmpty() || !filling.store(part.file))
                    carrier = ReadAhead::Carrier {};
            }
            delivered(next, std::move(carrier));
        }
    } catch (const std::exception&) {
        // Lost or refused: this part and those after it are left to the caller.
    }
}

} // namespace SheetCarrier
