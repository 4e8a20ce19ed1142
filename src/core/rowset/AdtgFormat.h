#pragma once

#include <QStringView>
#include <QtGlobal>

#include <optional>

// Constants of the binary TableGram form ([MS-ADTG] adtgTablegram), shared by the
// reader and the writer. All multi-byte values are little-endian.
namespace tunelix::rowset::adtg {

// The first bytes of every TableGram: header token, header size 7, "TG!".
inline constexpr char kSignature[] = "\x01\x07TG!";
inline constexpr int kSignatureSize = 5;

enum Token : quint8 {
    TokenHeader = 0x01,
    TokenHandlerOptions = 0x02,
    TokenResultDescriptor = 0x03,
    TokenTableDescriptor = 0x05,
    TokenColumnDescriptor = 0x06,
    TokenOriginalRow = 0x07,
    TokenChangeRow = 0x0A,
    TokenDeleteRow = 0x0C,
    TokenInsertRow = 0x0D,
    TokenDone = 0x0F,
    TokenResultContext = 0x10,
    TokenChildRow = 0x80,
    TokenChildResultRow = 0x87,
    TokenChildChangeRow = 0x8A,
    TokenChildDeleteRow = 0x8C,
    TokenChildInsertRow = 0x8D,
};

// OLE DB / variant type codes of a column (adtgColumnDBType).
enum DbType : quint16 {
    TypeEmpty = 0x00,
    TypeNull = 0x01,
    TypeI2 = 0x02,
    TypeI4 = 0x03,
    TypeR4 = 0x04,
    TypeR8 = 0x05,
    TypeCy = 0x06,
    TypeDate = 0x07,
    TypeBstr = 0x08,
    TypeBool = 0x0B,
    TypeVariant = 0x0C,
    TypeDecimal = 0x0E,
    TypeI1 = 0x10,
    TypeUI1 = 0x11,
    TypeUI2 = 0x12,
    TypeUI4 = 0x13,
    TypeI8 = 0x14,
    TypeUI8 = 0x15,
    TypeFiletime = 0x40,
    TypeGuid = 0x48,
    TypeBytes = 0x80,
    TypeStr = 0x81,
    TypeWStr = 0x82,
    TypeNumeric = 0x83,
    TypeDbDate = 0x85,
    TypeDbTime = 0x86,
    TypeDbTimestamp = 0x87,
    TypeChapter = 0x88,
    TypeVarNumeric = 0x8B,
};

// DBCOLUMNFLAGS bits of ColumnFlags.
enum ColumnFlag : quint32 {
    FlagWrite = 1u << 2,
    FlagWriteUnknown = 1u << 3,
    FlagFixedLength = 1u << 4,
    FlagNullable = 1u << 5,
    FlagMayBeNull = 1u << 6,
    FlagLong = 1u << 7,
    FlagChapter = 1u << 13,
    FlagKeyColumn = 1u << 15,
};

// adtgColumnDescriptorPresenceMap, its three bytes read as one big-endian number.
enum Presence : quint32 {
    HasFriendlyName = 0x800000,
    HasBaseTableOrdinal = 0x400000,
    HasBaseTableColumnOrdinal = 0x200000,
    HasBaseTableColumnName = 0x100000,
    HasBaseCatalogName = 0x020000,
    HasBaseSchemaName = 0x010000,
    HasCollatingSequence = 0x008000,
    HasComputeMode = 0x004000,
    HasDateTimePrecision = 0x002000,
    HasVariantDefault = 0x001000,
    HasIsAutoIncrement = 0x000100,
    HasIsCaseSensitive = 0x000080,
    HasIsMultivalued = 0x000040,
    HasIsSearchable = 0x000020,
    HasIsUnique = 0x000010,
    HasOctetLength = 0x000008,
    HasCalculationInfo = 0x000004,
};

// The processing GUID of adtgHandlerOptions and the result descriptor GUID that the
// Windows implementation writes.
inline constexpr unsigned char kRecordSetGuid[16]
    = { 0xB6, 0x92, 0xF2, 0x3F, 0x04, 0xB2, 0xCF, 0x11, 0x8D, 0x23, 0x00, 0xAA, 0x00, 0x5F, 0xFE, 0x58 };
inline constexpr unsigned char kResultDescriptorGuid[16]
    = { 0xD2, 0xAD, 0x63, 0xF6, 0x02, 0xEB, 0xCF, 0x11, 0xB0, 0xE3, 0x00, 0xAA, 0x00, 0x3F, 0x00, 0x0F };

// Fixed size on the wire of a value of this type; 0 for the variable-length kinds
// (text, bytes, VARNUMERIC) and the value-less VT_EMPTY / VT_NULL.
constexpr int fixedSize(quint16 type)
{
    switch (type) {
    case TypeI1:
    case TypeUI1:
        return 1;
    case TypeI2:
    case TypeUI2:
    case TypeBool:
        return 2;
    case TypeI4:
    case TypeUI4:
    case TypeR4:
        return 4;
    case TypeDbDate:
    case TypeDbTime:
        return 6;
    case TypeI8:
    case TypeUI8:
    case TypeR8:
    case TypeCy:
    case TypeDate:
    case TypeFiletime:
        return 8;
    case TypeDecimal:
    case TypeGuid:
    case TypeDbTimestamp:
    case TypeVariant: // the VARIANT structure: its type, 6 reserved bytes, 8 bytes of value
        return 16;
    case TypeNumeric: // precision, scale, sign, 16 bytes of magnitude
        return 19;
    default:
        return 0;
    }
}

// The code page of 8-bit text when the file names none (ADO writes 0, and files without
// a table descriptor carry no code page at all): the catalogue's Simplified Chinese (GBK,
// a superset of GB2312), unless the reader is told another (ReadOptions::codePage).
inline constexpr quint16 kDefaultCodePage = 936;

// The text codec name of a Windows code page, or of a language identifier written where
// a code page belongs (the format's description allows both); nullptr when unknown.
inline const char *codecName(quint16 codePageOrLcid)
{
    switch (codePageOrLcid) {
    case 936:
    case 0x0804: // zh-CN
        return "GBK";
    case 950:
    case 0x0404: // zh-TW
        return "Big5";
    case 932:
    case 0x0411: // ja-JP
        return "Shift_JIS";
    case 949:
    case 0x0412: // ko-KR
        return "windows-949";
    case 874:
        return "windows-874";
    case 1250:
        return "windows-1250";
    case 1251:
        return "windows-1251";
    case 1252:
    case 0x0409: // en-US
        return "windows-1252";
    case 1253:
        return "windows-1253";
    case 1254:
        return "windows-1254";
    case 1255:
        return "windows-1255";
    case 1256:
        return "windows-1256";
    case 1257:
        return "windows-1257";
    case 1258:
        return "windows-1258";
    case 20127:
        return "US-ASCII";
    case 28591:
        return "ISO-8859-1";
    case 65001:
        return "UTF-8";
    default:
        return nullptr;
    }
}

// The Windows code page a setting names: its number ("949", "cp949", "windows-949") or
// the name of its codec above ("GBK", "Big5", "Shift_JIS"), letter case ignored; nullopt
// for a code page codecName() does not know.
std::optional<quint16> codePageNamed(QStringView name);

} // namespace tunelix::rowset::adtg
