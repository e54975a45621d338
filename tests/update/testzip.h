/*
 * Builds zip archive bytes in memory from the entries given to add. bytes() writes each entry's
 * local header and data in turn, collects the matching central directory record with that header's
 * offset, and then appends the central directory and the end record that points back at it.
 * Entries are stored uncompressed, so the compressed and uncompressed sizes both equal the data
 * length, and the CRC-32 is taken over the raw data. A name ending in '/' becomes a directory
 * entry with a Unix directory mode.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <array>
#include <cstdint>

// Writes a small zip archive with stored (uncompressed) entries, so tests can make archives with any
// entry names, including ones a careful unpacker must refuse. Unix permissions are recorded, so
// executables stay executable when unpacked.
class TestZip {
public:
    // Entries keep the order of the calls. A name added twice is written twice.
    void add(const QString& name, const QByteArray& data, bool executable = false) {
        m_entries.append({name, data, executable});
    }

    QByteArray bytes() const {
        QByteArray out;
        QByteArray central;
        for (const Entry& e : m_entries) {
            const QByteArray name = e.name.toUtf8();
            const std::uint32_t crc = crc32(e.data);
            // The offset is read before this entry's header is appended, so it points at that
            // header. The central record needs this offset to find the entry.
            const std::uint32_t offset = std::uint32_t(out.size());
            const bool directory = e.name.endsWith(u'/');
            out += le32(0x04034b50);
            out += le16(10) + le16(0x0800) + le16(0) + le16(0) + le16(0x21);
            out += le32(crc) + le32(std::uint32_t(e.data.size())) + le32(std::uint32_t(e.data.size()));
            // The extra field is left empty, so the data follows the name directly.
            out += le16(std::uint16_t(name.size())) + le16(0) + name + e.data;

            // These are Unix file type and permission bits. For example, an executable file gets
            // 0100755, and a plain file gets 0100644. They go into the upper 16 bits of the
            // external attributes below.
            const std::uint32_t mode = directory ? 040755u : (e.executable ? 0100755u : 0100644u);
            central += le32(0x02014b50);
            // "Version made by" carries the Unix host in its high byte. That tells unpackers to
            // read the Unix mode from the external attributes.
            central += le16(0x031e) + le16(10) + le16(0x0800) + le16(0) + le16(0) + le16(0x21);
            central += le32(crc) + le32(std::uint32_t(e.data.size())) + le32(std::uint32_t(e.data.size()));
            central += le16(std::uint16_t(name.size())) + le16(0) + le16(0) + le16(0) + le16(0);
            central += le32((mode << 16) | (directory ? 0x10u : 0u)) + le32(offset) + name;
        }
        // The central directory starts right after the last entry's data. Both its offset and its
        // size go into the end record.
        const std::uint32_t centralOffset = std::uint32_t(out.size());
        out += central;
        out += le32(0x06054b50) + le16(0) + le16(0) + le16(std::uint16_t(m_entries.size())) +
               le16(std::uint16_t(m_entries.size())) + le32(std::uint32_t(central.size())) +
               le32(centralOffset) + le16(0);
        return out;
    }

private:
    struct Entry {
        QString name;
        QByteArray data;
        bool executable;
    };
    // Little-endian, as the zip format requires. For example, 0x1234 becomes the bytes 0x34, 0x12.
    static QByteArray le16(std::uint16_t v) {
        QByteArray out(2, '\0');
        out[0] = char(v & 0xff);
        out[1] = char(v >> 8);
        return out;
    }
    static QByteArray le32(std::uint32_t v) {
        return le16(std::uint16_t(v & 0xffff)) + le16(std::uint16_t(v >> 16));
    }
    // Table-driven CRC-32 as used by zip. The table is built once, on the first call. Empty data
    // gives 0, because the start value and the final xor cancel.
    static std::uint32_t crc32(const QByteArray& data) {
        static const auto table = [] {
            std::array<std::uint32_t, 256> t{};
            for (std::uint32_t i = 0; i < 256; ++i) {
                std::uint32_t c = i;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                t[i] = c;
            }
            return t;
        }();
        std::uint32_t c = 0xFFFFFFFFu;
        for (char byte : data)
            c = table[(c ^ std::uint8_t(byte)) & 0xff] ^ (c >> 8);
        return c ^ 0xFFFFFFFFu;
    }
    QList<Entry> m_entries;
};
