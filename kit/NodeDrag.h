#pragma once

// What a drag of rows carries:
//   payload := serial:i64 count:i32 (kind:i64 id:i64){count}      (QDataStream, big-endian)
// serial names the source view within this process; the rows are ids, never pointers, since a
// reload during the drag's nested loop can replace every row.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "kit/TreeTypes.h"

namespace kit {

inline const QString kRowsMimeType = QStringLiteral("application/x-moxel-rows");

struct RowsPayload {
    int64_t serial = 0;
    std::vector<RowRef> rows;
};

QByteArray encodeRows(const RowsPayload& payload);
// Empty when the bytes are no whole payload.
std::optional<RowsPayload> decodeRows(const QByteArray& bytes);

}  // namespace kit
