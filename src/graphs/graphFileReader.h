#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// The four columns of a graph file: one entry per sample line, in file order. A time written
// out in full ("HH:MM:SS") is the program's one text of that second (graph::sharedClockText),
// not a string of its own.
struct GraphFileColumns {
    QStringList times;
    QStringList GHI;
    QStringList DNI;
    QStringList DHI;

    qsizetype size() const { return times.size(); }
};

// Reads a graph file (a date line, a line of column names, then "time,GHI,DNI,DHI" lines split at
// commas or tabs). The dashboard asks for the file after every sample it appends, so the reader
// remembers how far it got and reads only what was appended since; a file that shrank, was
// replaced or was rewritten (a new day, a change between UTC and local time) is read whole again.
class GraphFileReader {
public:
    // What is known of the part of the file read so far, to tell an appended file from another one.
    struct FileMark {
        QString path;
        qint64 size = 0; // bytes read and parsed, up to the end of the last whole line
        int lines = 0;   // lines among them, the two heading lines included
        QByteArray head; // the first bytes of the file
        QByteArray tail; // the bytes just before `size`
        QDateTime birth; // invalid where the file system does not keep it
    };

    // What changed since the last read: the rows appended, or, when `whole`, every row.
    struct Update {
        bool whole = false;
        GraphFileColumns rows;
        // The seconds of rows.times as the graph parses them (graph::kBadTime: not a time),
        // where the read had them at hand; empty otherwise.
        std::vector<qint32> timeSeconds;
        // Where the next read starts; nothing when it has to take the whole file.
        std::optional<FileMark> mark;
        // Sample lines left out because their time is none: one bad line must not end the
        // curves for the rest of the day. The caller logs them.
        struct SkippedLine {
            int line = 0;    // in the file, from 1
            QByteArray text; // the line as it stands there, without its line end
            QString failure; // the error text to log
        };
        std::vector<SkippedLine> skipped;
    };

    // The file's new rows. A line with neither comma nor tab is logged and skipped; a line whose
    // time is none is skipped and handed back in `skipped`. Throws a TesselError when the file
    // cannot be read or a line holds fewer than four fields. Changes nothing in the reader:
    // apply() takes the update.
    Update readUpdate(const QString& path);
    // What a whole read of the file at `path` gives once `content` is its bytes, made without
    // the file, so that another thread can read a file it is about to write: the rows, and the
    // mark but for the file's birth, which the caller sets once the file is written. Value and
    // time texts equal to those of `known`'s first rows, in the same places, are shared with
    // them rather than made again (a change of time base keeps every value). Nothing for a
    // content whose read would log a line or fail: an ordinary read does that.
    static std::optional<Update> wholeRead(const QString& path, const QByteArray& content,
                                           const GraphFileColumns& known);
    // Takes an update into the columns.
    void apply(Update&& update);
    const GraphFileColumns& columns() const { return columns_; }
    GraphFileColumns& columns() { return columns_; }

    // Off: every read takes the whole file.
    void setIncremental(bool on);
    // Forgets the file, so that the next read takes it whole.
    void forget();

private:
    GraphFileColumns columns_;
    std::optional<FileMark> mark_;
    bool incremental_ = true;
};

// A whole read made line by line by a pass that splits the lines itself (the time-base rewrite,
// as it writes them), giving what GraphFileReader::wholeRead gives for the same bytes. Value and
// time texts equal to those of `known` in the same places are shared with them rather than made
// again; a time written out in full is the program's one text of it wherever it stands.
class GraphReadBuilder {
public:
    explicit GraphReadBuilder(const GraphFileColumns& known);
    ~GraphReadBuilder();
    GraphReadBuilder(GraphReadBuilder&&) noexcept;
    GraphReadBuilder& operator=(GraphReadBuilder&&) noexcept;

    // A builder for a run of sample lines further on in a file, shared with nothing, with room
    // for `rows` rows: what each thread of a pass split across threads fills, for the file's
    // builder to take with append(). Made on the thread that splits the pass, so that the room
    // comes from memory that thread uses again next time.
    static GraphReadBuilder following(qsizetype rows);

    // The next line of the file as it stands there, without its line end.
    void addLine(QByteArrayView line);
    // The next line, a sample line split already: the four fields an ordinary read takes from
    // it (the three values as they lie in the line, one separator apart), and its time's seconds
    // after midnight as graph::parseClockBytes reads `time`. The bytes of the lines added must
    // stay alive and unchanged until finish().
    void addRow(QByteArrayView time, int seconds, QByteArrayView ghi, QByteArrayView dni,
                QByteArrayView dhi);
    // The read of the file at `path` once `content`, exactly the lines added, is its bytes: the
    // mark but for the file's birth, which the caller sets once the file is written. Nothing
    // when a line would be logged, skipped or refused by an ordinary read: that read does it.
    // May run on another thread than the lines were added on, once they all are.
    std::optional<GraphFileReader::Update> finish(const QString& path, const QByteArray& content);
    // Takes the lines added to `piece` (made by following()) as the next ones of this file;
    // their bytes stay where they were added.
    void append(GraphReadBuilder&& piece);

private:
    struct Columns;
    std::unique_ptr<Columns> columns_;
    int lines_ = 0;
    bool ordinary_ = true;
};
