#include "errors/errorLogWindow.h"

#include "app/customWidgets.h"
#include "errors/errorLog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPainter>
#include <QSpacerItem>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kOuterGap = 40;
constexpr int kTitleGap = 30;
constexpr int kListGap = 40;
constexpr int kButtonGap = 10;
constexpr int kListMinWidth = 700;
constexpr int kListMinHeight = 350;
constexpr int kOpenFolderMinWidth = 150;

// The top two bits of a following byte are 10: 0xA9 & 0xC0 gives 0x80, while the letter 0x41 gives
// 0x40.
bool continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at `at`, or 0 when there is none: no overlong
// forms, no surrogates, nothing above U+10FFFF.
qsizetype sequenceAt(const QByteArray& bytes, qsizetype at)
{
    // Without the cast, where char is signed, a byte from 0x80 up would be negative and pass the
    // ASCII test below. `at` must lie inside the bytes, since byte(0) is read before any length
    // check.
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[at + i]); };
    const qsizetype left = bytes.size() - at;
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Second bytes below A0 after E0 would be overlong, and those above 9F after ED would be
        // surrogates: ED A0 80, which would spell U+D800, gives 0.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // These limits run from F0 90 80 80, which is U+10000, to F4 8F BF BF, which is U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length test must come first, so that byte(1) is not read past the end: E2 82 at the very
    // end leaves 2 bytes where 3 are needed and gives 0.
    if (left < length || byte(1) < low || byte(1) > high)
        return 0;
    // Starts at 2 because byte 1 has already passed its narrower range.
    for (qsizetype i = 2; i < length; ++i)
        if (!continuation(byte(i)))
            return 0;
    return length;
}

// Rows as wide as the list's view and as tall as their record wrapped at that width, so that
// every record shows whole without sideways scrolling; a record of one line keeps the row the
// style gives it. The text is laid out here for both the size and the painting: the style
// measures wrapped text at word boundaries only, and a record with a long unbroken run (a path,
// a garbled host name) would be cut off at the row's bottom.
class wrappedRows : public QStyledItemDelegate {
public:
    explicit wrappedRows(QListWidget* list) : QStyledItemDelegate(list), list_(list)
    {
        list_->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Shown, the list has the width its rows are measured for: they are measured again,
        // whether or not showing it changed its size.
        if (watched == list_) {
            if (event->type() == QEvent::Show)
                emit sizeHintChanged(QModelIndex());
            // Not an editor: the delegate's own filter would take its keys for an editor's.
            return false;
        }
        return QStyledItemDelegate::eventFilter(watched, event);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int width = list_->viewport()->width();
        // Months of records: what the style says of a row is the same for every one of them
        // and asked once, so that a row costs no more than the layout of its text.
        if (!(option.font == font_) || width != width_ || oneLine_ < 0) {
            // The style's row for a record on one line: its padding and border stay as they are.
            QStyleOptionViewItem single = option;
            single.features &= ~QStyleOptionViewItem::WrapText;
            oneLine_ = QStyledItemDelegate::sizeHint(single, index).height();
            QStyleOptionViewItem opt = option;
            initStyleOption(&opt, index);
            opt.rect = QRect(0, 0, width, oneLine_);
            textWidth_ = textArea(opt).width();
            font_ = option.font;
            width_ = width;
        }
        // Before the list is shown its width is not the one it will have: every row would be
        // laid out for nothing, and once more when it is shown.
        if (!list_->isVisible())
            return {width, oneLine_};
        QTextLayout layout(index.data(Qt::DisplayRole).toString(), option.font, list_->viewport());
        double firstLine = 0;
        const double height = layOut(layout, textWidth_, &firstLine);
        return {width, oneLine_ + int(std::ceil(std::max(height - firstLine, 0.0)))};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        // The row's background, border and selection as the style draws them; the text here.
        opt.text.clear();
        style(opt)->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        opt.text = text;
        const QRect area = textArea(opt);
        QTextLayout layout(text, opt.font, list_->viewport());
        const double height = layOut(layout, area.width());
        painter->save();
        painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected
                                              ? QPalette::HighlightedText
                                              : QPalette::Text));
        layout.draw(painter, QPointF(area.left(), area.top() + (area.height() - height) / 2));
        painter->restore();
    }

private:
    static const QStyle* style(const QStyleOptionViewItem& opt)
    {
        return opt.widget ? opt.widget->style() : QApplication::style();
    }
    // Where the style puts a row's text, less the margin it keeps on either side of it.
    static QRect textArea(const QStyleOptionViewItem& opt)
    {
        const QStyle* s = style(opt);
        const int margin = s->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, opt.widget) + 1;
        return s->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget)
            .adjusted(margin, 0, -margin, 0);
    }
    // Breaks at word boundaries where it can and inside a word where it must; the height used,
    // and that of the first line.
    static double layOut(QTextLayout& layout, int width, double* firstLine = nullptr)
    {
        QTextOption wrap;
        wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(wrap);
        double height = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(width, 1));
            line.setPosition(QPointF(0, height));
            if (firstLine && height == 0)
                *firstLine = line.height();
            height += line.height();
        }
        layout.endLayout();
        return height;
    }

    QListWidget* list_;
    mutable QFont font_;
    mutable int width_ = -1;
    mutable int oneLine_ = -1;
    mutable int textWidth_ = 0;
};

} // namespace

QString withoutUndecodableBytes(const QByteArray& bytes)
{
    QByteArray clean;
    clean.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = sequenceAt(bytes, at);
        // Only one byte is skipped, so that a good character right behind a broken one survives:
        // 41 E2 42 loses the E2 and yields "AB".
        if (length == 0) {
            ++at;
            continue;
        }
        clean.append(bytes.constData() + at, length);
        at += length;
    }
    return QString::fromUtf8(clean);
}

QStringList errorLogEntries(const QString& path, bool* exists)
{
    QFile file(path);
    const bool there = file.exists();
    // Written before the early return and the throw, so the caller has its answer either way.
    if (exists)
        *exists = there;
    if (!there)
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw TesselError(
            kind::OSError,
            QStringLiteral("the error log %1 cannot be read: %2").arg(path, file.errorString()));
    QStringList entries;
    // The file is opened without text translation, so Windows line ends arrive whole: "a\r\nb\r\n"
    // splits into "a\r", "b\r" and an empty piece, and ends up as b, a.
    for (QString line : withoutUndecodableBytes(file.readAll()).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Trimming serves the test only; a kept line keeps its indentation.
        if (!line.trimmed().isEmpty())
            entries.append(line);
    }
    std::reverse(entries.begin(), entries.end());
    return entries;
}

void emptyErrorLog(const QString& path)
{
    // Checked first because opening for reading and writing would create a missing file.
    if (!QFileInfo::exists(path))
        return;
    // Truncated in place, not replaced: the file keeps its place and permissions, and the log
    // writer, which opens it for appending per record, carries on into the same file.
    QFile file(path);
    // ReadWrite does not truncate on opening, as WriteOnly alone would, so the content goes only
    // when resize succeeds.
    if (!file.open(QIODevice::ReadWrite) || !file.resize(0))
        throw TesselError(
            kind::OSError,
            QStringLiteral("the error log %1 cannot be emptied: %2").arg(path, file.errorString()));
}

void openFolderInFileManager(const QString& folder)
{
    // A relative path would give a relative URL, which the desktop could not place.
    const QString absolute = QDir(folder).absolutePath();
    // A path that names a plain file fails here too, before the desktop is asked.
    if (!QFileInfo(absolute).isDir())
        throw TesselError(kind::FileNotFoundError,
                          QStringLiteral("the folder %1 does not exist").arg(absolute));
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(absolute)))
        throw TesselError(kind::OSError,
                          QStringLiteral("the file manager could not open %1").arg(absolute));
}

ErrorLogWindow buildErrorLogLayout(const QStringList& entries, std::function<void()> onClose,
                                   std::function<void()> onClear,
                                   std::function<void()> onOpenFolder)
{
    ErrorLogWindow w;
    auto* grid = new gridLayout;
    w.layout = grid;
    grid->addItem(kit::fixedSpace(kOuterGap, kOuterGap), 0, 0);

    auto* title = new QLabel(QStringLiteral("Error Log"));
    title->setObjectName(QStringLiteral("errorLogTitle"));
    title->setStyleSheet(kit::textStyle(
        24, 600, QStringLiteral("black"),
        QStringLiteral("border-bottom: 2px solid %1;").arg(QString::fromLatin1(kit::primaryBlue))));
    grid->addWidget(title, 1, 1);
    grid->addItem(kit::fixedSpace(0, kTitleGap), 2, 1);

    w.list = new QListWidget;
    w.list->setObjectName(QStringLiteral("errorLogList"));
    w.list->setStyleSheet(
        QStringLiteral("QListWidget { border: 1px solid black; background-color: white; "
                       "font-family: %1; font-size: 14px; font-weight: 300; color: black; }")
            .arg(QString::fromLatin1(kit::fontFamily)));
    w.list->setMinimumSize(kListMinWidth, kListMinHeight);
    // A record is often wider than the list: it wraps onto as many lines as it needs, so that
    // every record reads whole without sideways scrolling. The rows are measured again whenever
    // the list's width changes; months of records are laid out in batches, so that the window
    // opens at once.
    w.list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    w.list->setWordWrap(true);
    w.list->setResizeMode(QListView::Adjust);
    w.list->setLayoutMode(QListView::Batched);
    w.list->setItemDelegate(new wrappedRows(w.list));
    w.list->addItems(entries);
    grid->addWidget(w.list, 3, 1);
    grid->addItem(kit::fixedSpace(0, kListGap), 4, 1);

    auto* row = new gridLayout;
    w.close = new button(QStringLiteral("Close"), QStringLiteral("white"));
    w.close->setObjectName(QStringLiteral("errorLogClose"));
    w.clear = new button(QStringLiteral("Clear"), QStringLiteral("red"));
    w.clear->setObjectName(QStringLiteral("errorLogClear"));
    w.openFolder = new QPushButton(QStringLiteral("Open In Folder"));
    w.openFolder->setObjectName(QStringLiteral("errorLogOpenFolder"));
    w.openFolder->setStyleSheet(
        QStringLiteral("QPushButton { font-family: %1; font-size: 16px; font-weight: 600; "
                       "min-width: %2px; }")
            .arg(QString::fromLatin1(kit::fontFamily))
            .arg(kOpenFolderMinWidth));
    w.openFolder->setCursor(Qt::PointingHandCursor);
    row->addWidget(w.close, 0, 0);
    row->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1);
    row->addWidget(w.clear, 0, 2);
    row->addItem(kit::fixedSpace(kButtonGap, 0), 0, 3);
    row->addWidget(w.openFolder, 0, 4);
    grid->addLayout(row, 5, 1);
    grid->addItem(kit::fixedSpace(kOuterGap, kOuterGap), 6, 2);

    if (onClose)
        QObject::connect(w.close, &QPushButton::clicked, w.close,
                         [f = std::move(onClose)] { f(); });
    if (onClear)
        QObject::connect(w.clear, &QPushButton::clicked, w.clear,
                         [f = std::move(onClear)] { f(); });
    if (onOpenFolder)
        QObject::connect(w.openFolder, &QPushButton::clicked, w.openFolder,
                         [f = std::move(onOpenFolder)] { f(); });
    return w;
}

void clearErrorLogView(const QString& path, QListWidget* list)
{
    emptyErrorLog(path);
    // A null list is allowed: the file is emptied all the same.
    if (list)
        list->clear();
}

namespace errorIcon {

// Changes the caller's flag through the reference and only names the picture; putting it on the
// icon is left to the caller.
QString windowOpened(bool& blinkingFlag)
{
    blinkingFlag = false;
    return kSymbol;
}

// Clears errorON, not the blinking flag that windowOpened clears.
QString windowClosed(bool& errorON)
{
    errorON = false;
    return kBlank;
}

} // namespace errorIcon
