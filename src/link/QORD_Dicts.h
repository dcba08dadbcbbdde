#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

inline const QString kNA = QStringLiteral("N/A");
inline const QString kModelVQ27 = QStringLiteral("VQ-27SR Plus+");
inline const QString kModelVQ38 = QStringLiteral("VQ38-Plus+");

enum class RegisterType { Word16, Int32, Float32 };

// "16_word", "32_int", "32_float"
QString registerTypeName(RegisterType type);

struct RegisterRow {
    QString name;
    int address;
    bool signedValue;
    int divisor;
    RegisterType type;

    int wordCount() const { return type == RegisterType::Word16 ? 1 : 2; }
};

// Register name to text: a number as text, a formatted UTC time, or "N/A".
using ValueTable = QHash<QString, QString>;

// An ordered register map whose read flags are shared by every record of the model and may be
// changed by the GUI between worker runs; the flags are atomic because a run reads them on its
// own thread.
class RegisterMap {
public:
    struct Row {
        QString name;
        int address;
        bool read;
        bool signedValue;
        int divisor;
        RegisterType type;
    };

    RegisterMap(QString model, const std::vector<Row>& rows);
    RegisterMap(const RegisterMap&) = delete;
    RegisterMap& operator=(const RegisterMap&) = delete;

    const QString& model() const { return model_; }
    int size() const { return int(rows_.size()); }
    const RegisterRow& at(int index) const { return rows_[size_t(index)]; }
    // Names in map order.
    const QStringList& names() const { return names_; }
    bool contains(const QString& name) const { return index_.contains(name); }
    // A name that is not in the map is a failure of the caller: KeyError.
    const RegisterRow& row(const QString& name) const;
    bool isRead(int index) const { return read_[size_t(index)].load(std::memory_order_relaxed); }
    bool isRead(const QString& name) const;
    void setRead(const QString& name, bool read);
    // Number of registers a poll reads from address 0.
    int imageLength() const { return imageLength_; }

    // Restores the start-up flags (for tests that change them).
    void resetReadFlags();

private:
    QString model_;
    std::vector<RegisterRow> rows_;
    std::unique_ptr<std::atomic<bool>[]> read_;
    std::vector<bool> initialRead_;
    QHash<QString, int> index_;
    QStringList names_;
    int imageLength_ = 0;
};

RegisterMap& VQ27RegisterDictionary();
RegisterMap& VQ38RegisterDictionary();
// The map of a record or instrument by its model name: "VQ38-Plus+" anywhere in the name selects
// the direct and diffuse map, anything else the shadowband map.
RegisterMap& registerMapForModel(const QString& model);
bool isVQ38(const QString& model);

const QMap<QString, QString>& StatusFlag_Dict();
const QMap<QString, QPair<QString, QString>>& paritySB_Dict();
const QMap<QString, QString>& rsbModeDict();

// Lookups that fail with KeyError for a code the table lacks.
QString statusFlagText(const QString& code);
QPair<QString, QString> paritySBText(const QString& code);
QString rsbModeText(const QString& code);

// Value texts shared by the decoders and every writer of numbers.
QString wholeNumberText(qint64 v);
QString doubleText(double v);
double roundToHundredths(double v);
QString utcTimeText(quint32 secondsSinceEpoch);

ValueTable decodeVQ27(const QList<quint16>& image, const RegisterMap& map = VQ27RegisterDictionary());
ValueTable decodeVQ38(const QList<quint16>& image, const RegisterMap& map = VQ38RegisterDictionary());
// Dispatches on the map's model; the image must be imageLength() words long (ValueError if not).
ValueTable decodeImage(const QList<quint16>& image, const RegisterMap& map);
