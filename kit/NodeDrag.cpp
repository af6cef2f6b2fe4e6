/*
 * Turns dragged rows into bytes and back. The stream carries no field names or types, so both
 * functions must keep the same order and integer widths.
 */
#include "kit/NodeDrag.h"

#include <QDataStream>
#include <QIODevice>

namespace kit {

QByteArray encodeRows(const RowsPayload& payload) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint64(payload.serial) << qint32(payload.rows.size());
    for (const auto& row : payload.rows) out << qint64(row.kind) << qint64(row.id);
    return bytes;
}

std::optional<RowsPayload> decodeRows(const QByteArray& bytes) {
    QDataStream in(bytes);
    qint64 serial = 0;
    qint32 count = 0;
    in >> serial >> count;
    // Each row takes 16 bytes: a count beyond what is left is damage, not a reason to allocate.
    if (in.status() != QDataStream::Ok || count < 0 || count > (bytes.size() - 12) / 16)
        return std::nullopt;
    RowsPayload payload{serial, {}};
    // The count now fits the bytes: 44 of them hold (44 - 12) / 16 = 2 rows, 12 being serial and
    // count, so 3 is refused.
    payload.rows.reserve(count);
    for (qint32 i = 0; i < count; ++i) {
        qint64 kind = 0, id = 0;
        in >> kind >> id;
        payload.rows.push_back({kind, id});
    }
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return payload;
}

}  // namespace kit
