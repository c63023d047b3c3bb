/*
 * tavro.h - the one public header of the Tavro tiled image engine.
 *
 * A host uses the library only through what this header declares: abstract
 * interfaces, exported value types, exported functions, result codes, colour
 * types and notification codes. It compiles as C++17 and later.
 *
 * Ownership in one sentence: the host never deletes a library object; every
 * object handed out has a release operation, and every fallible operation
 * returns an ITavroError* (null for success) that the host gives back with
 * ITavroError::Release exactly once.
 */
#ifndef TAVRO_H
#define TAVRO_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

/* The one export macro: everything the library does not mark is hidden. */
#if defined(__GNUC__) || defined(__clang__)
#define TAVRO_API __attribute__((visibility("default")))
#else
#define TAVRO_API
#endif

/* ------------------------------------------------------------------------
 * Platform geometry records. Hosts on a system that has its own POINT, SIZE
 * and RECT get the same member layout here, so that the value types convert
 * to and from them.
 * ---------------------------------------------------------------------- */
#if !defined(_WIN32)
struct tagPOINT {
    int32_t x;
    int32_t y;
};
struct tagSIZE {
    int32_t cx;
    int32_t cy;
};
struct tagRECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
#endif

/* ------------------------------------------------------------------------
 * Result codes and kinds of error records.
 * ---------------------------------------------------------------------- */
enum eTavErrorKind : int32_t {
    kTavErrorKind_Result = 0, /* the code is a library result code */
    kTavErrorKind_Errno = 1   /* the code is a C run-time errno value */
};

enum eTavResult : int32_t {
    kTavResult_Chained = 1,               /* a callee's error passed on by one level */
    kTavResult_StringError = 1000,        /* the record carries a text */
    kTavResult_UnknownProcess = 1001,     /* a process id the filter does not know */
    kTavResult_OutOfMemory = 1005,        /* an allocation failed */
    kTavResult_PageFileError = 1006,      /* a page file could not be created, opened or written */
    kTavResult_InvalidCacheRequest = 1007,/* a histogram cache request that cannot be served */
    kTavResult_VersionMismatch = 1013,    /* the manager factory does not accept the version */
    kTavResult_InvalidArgument = 1014     /* an output array too small, or an argument refused */
};

/* ------------------------------------------------------------------------
 * Value types. Plain layouts that hosts fill and the library reads in place.
 * Integer arithmetic wraps as 32-bit two's complement; division truncates
 * toward zero and the divisor must not be 0.
 * ---------------------------------------------------------------------- */
/* A file path of at most 259 characters in a fixed buffer. A longer text is
 * not copied: the path is left empty. */
struct TAVRO_API TavroFile {
    enum { kMaxPath = 260 };
    char szPath[kMaxPath];

    TavroFile() { szPath[0] = 0; }
    TavroFile(const char* psz) { Assign(psz); }
    operator char*() { return szPath; }
    operator const char*() const { return szPath; }
    const TavroFile& operator=(const char* psz) {
        Assign(psz);
        return *this;
    }
    /* Copies all 260 bytes, whatever follows the terminator. */
    TavroFile& operator=(const TavroFile& other) = default;
    TavroFile(const TavroFile& other) = default;

private:
    void Assign(const char* psz) {
        const size_t nLen = psz ? std::strlen(psz) : 0;
        if (psz == szPath)
            return;
        if (nLen >= sizeof(szPath)) {
            szPath[0] = 0;
            return;
        }
        std::memmove(szPath, psz ? psz : "", nLen + 1);
    }
};

struct TAVRO_API TavroPoint {
    int32_t x;
    int32_t y;

    TavroPoint() {}
    TavroPoint(int32_t nX, int32_t nY) : x(nX), y(nY) {}
    TavroPoint(const tagPOINT& pt) : x(pt.x), y(pt.y) {}
    operator tagPOINT() const {
        tagPOINT pt;
        pt.x = x;
        pt.y = y;
        return pt;
    }
    bool operator==(const TavroPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const TavroPoint& o) const { return !(*this == o); }
    TavroPoint& operator+=(const TavroPoint& o);
    TavroPoint& operator-=(const TavroPoint& o);
    TavroPoint& operator*=(int32_t n);
    TavroPoint& operator/=(int32_t n);
    const TavroPoint operator+(const TavroPoint& o) const;
    const TavroPoint operator-(const TavroPoint& o) const;
    const TavroPoint operator*(int32_t n) const;
    const TavroPoint operator/(int32_t n) const;
    const TavroPoint operator-() const;
    TavroPoint& operator=(const TavroPoint& o) = default;
    TavroPoint(const TavroPoint& o) = default;
};

struct TAVRO_API TavroSize {
    int32_t cx;
    int32_t cy;

    TavroSize() {}
    TavroSize(int32_t nCx, int32_t nCy) : cx(nCx), cy(nCy) {}
    TavroSize(const tagSIZE& sz) : cx(sz.cx), cy(sz.cy) {}
    operator tagSIZE() const {
        tagSIZE sz;
        sz.cx = cx;
        sz.cy = cy;
        return sz;
    }
    bool operator==(const TavroSize& o) const { return cx == o.cx && cy == o.cy; }
    bool operator!=(const TavroSize& o) const { return !(*this == o); }
    TavroSize& operator+=(const TavroSize& o);
    TavroSize& operator-=(const TavroSize& o);
    TavroSize& operator*=(int32_t n);
    TavroSize& operator/=(int32_t n);
    const TavroSize operator+(const TavroSize& o) const;
    const TavroSize operator-(const TavroSize& o) const;
    const TavroSize operator*(int32_t n) const;
    const TavroSize operator/(int32_t n) const;
    const TavroSize operator-() const;
    TavroSize& operator=(const TavroSize& o) = default;
    TavroSize(const TavroSize& o) = default;
};

/* Right and bottom are exclusive: Width() is right - left. */
struct TAVRO_API TavroRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;

    TavroRect() {}
    TavroRect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}
    TavroRect(const TavroPoint& pt, const TavroSize& sz);
    TavroRect(const tagRECT& rc) : left(rc.left), top(rc.top), right(rc.right), bottom(rc.bottom) {}
    operator tagRECT() const {
        tagRECT rc;
        rc.left = left;
        rc.top = top;
        rc.right = right;
        rc.bottom = bottom;
        return rc;
    }
    int32_t Width() const;
    int32_t Height() const;
    bool operator==(const TavroRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const TavroRect& o) const { return !(*this == o); }
    TavroRect& operator+=(const TavroRect& o);
    TavroRect& operator-=(const TavroRect& o);
    TavroRect& operator+=(const TavroPoint& pt);
    TavroRect& operator-=(const TavroPoint& pt);
    TavroRect& operator*=(int32_t n);
    TavroRect& operator/=(int32_t n);
    const TavroRect operator+(const TavroRect& o) const;
    const TavroRect operator-(const TavroRect& o) const;
    const TavroRect operator+(const TavroPoint& pt) const;
    const TavroRect operator-(const TavroPoint& pt) const;
    const TavroRect operator*(int32_t n) const;
    const TavroRect operator/(int32_t n) const;
    const TavroRect operator-() const;
    TavroRect& operator=(const TavroRect& o) = default;
    TavroRect(const TavroRect& o) = default;
};

/* The real-valued rectangle of the coordinate mappings. */
struct TAVRO_API TavroDblRect {
    double left;
    double top;
    double right;
    double bottom;

    TavroDblRect() {}
    TavroDblRect(const TavroRect& r) : left(r.left), top(r.top), right(r.right), bottom(r.bottom) {}
    /* Each edge rounded half away from zero; an edge outside the int32 range
     * saturates at its nearer bound, and an edge that is not a number gives 0. */
    operator TavroRect() { return TavroRect(Round(left), Round(top), Round(right), Round(bottom)); }
    bool operator==(const TavroDblRect& o) const {
        return Near(left, o.left) && Near(top, o.top) && Near(right, o.right) && Near(bottom, o.bottom);
    }
    bool operator!=(const TavroDblRect& o) const { return !(*this == o); }
    TavroDblRect& operator=(const TavroDblRect& o) = default;
    TavroDblRect(const TavroDblRect& o) = default;

private:
    static int32_t Round(double v) {
        if (std::isnan(v))
            return 0;
        const double r = v >= 0 ? v + 0.5 : v - 0.5;
        if (r >= 2147483647.0)
            return INT32_MAX;
        if (r <= -2147483648.0)
            return INT32_MIN;
        return static_cast<int32_t>(r);
    }
    /* NaN fails both comparisons, so a NaN edge is never near anything. */
    static bool Near(double a, double b) { return b - 1e-10 <= a && a <= b + 1e-10; }
};

struct TAVRO_API CTavroRect : public TavroRect {
    CTavroRect() : TavroRect(0, 0, 0, 0) {}
    CTavroRect(const TavroRect& r) : TavroRect(r) {}
    CTavroRect(const CTavroRect& r) = default;
    void Empty() { left = top = right = bottom = 0; }
    bool IsEmpty() const { return Width() < 1 || Height() < 1; }
    bool operator==(const CTavroRect& o) const { return TavroRect::operator==(o); }
    bool operator!=(const CTavroRect& o) const { return TavroRect::operator!=(o); }
    /* Against a plain TavroRect, either way round, without ambiguity. */
    bool operator==(const TavroRect& o) const { return TavroRect::operator==(o); }
    bool operator!=(const TavroRect& o) const { return TavroRect::operator!=(o); }
    CTavroRect& operator=(const CTavroRect& o) = default;
};

/* One pixel: component i is data byte i (8-bit types) or 16-bit word i in
 * machine order (16-bit types); 1-, 2- and 4-bit types hold the value in byte 0. */
struct TavroPixel {
    int32_t nColorSpace;
    uint8_t aData[8];
};

struct TAVRO_API TavroPalette {
    int32_t nCount;      /* valid entries, 0 to 256 */
    int32_t nColorSpace; /* colour type of the entries */
    TavroPixel aEntries[256];

    /* Equal when count and colour type agree and the first nCount entries'
     * data agree as the colour type reads them. A count outside 0 to 256
     * makes the palettes unequal; nothing past the entries is read. */
    bool operator==(const TavroPalette& other) const;
    bool operator!=(const TavroPalette& other) const { return !(*this == other); }
};

/* A 16-byte class identifier, compared and copied byte by byte. */
struct TAVRO_API TavroClassID {
    uint8_t aData[16];

    bool operator==(const TavroClassID& other) const;
    bool operator!=(const TavroClassID& other) const;
};

static_assert(sizeof(TavroPoint) == 8, "TavroPoint is 8 bytes");
static_assert(sizeof(TavroSize) == 8, "TavroSize is 8 bytes");
static_assert(sizeof(TavroRect) == 16, "TavroRect is 16 bytes");
static_assert(sizeof(CTavroRect) == 16, "CTavroRect adds nothing to TavroRect");
static_assert(sizeof(TavroDblRect) == 32, "TavroDblRect is 32 bytes");
static_assert(sizeof(TavroPixel) == 12, "TavroPixel is 12 bytes");
static_assert(sizeof(TavroPalette) == 3080, "TavroPalette is 3080 bytes");
static_assert(sizeof(TavroClassID) == 16, "TavroClassID is 16 bytes");
static_assert(sizeof(TavroFile) == 260, "TavroFile is 260 bytes");
static_assert(std::is_trivially_copyable<TavroRect>::value && std::is_trivially_copyable<TavroDblRect>::value &&
                  std::is_trivially_copyable<CTavroRect>::value && std::is_trivially_copyable<TavroFile>::value &&
                  std::is_trivially_copyable<TavroPalette>::value,
              "value types copy as plain bytes");

/* ------------------------------------------------------------------------
 * ITavroError: a chain of records that reads as a stack trace, newest record
 * (outermost level) first, record 0 (the root cause) last.
 *
 * The host reads the object it received, walks GetNext down to the root, and
 * calls Release exactly once, on the object or any view of it. A walk holds
 * at most two records readable at a time: the chain lends out two views that
 * take turns.
 * ---------------------------------------------------------------------- */
class TAVRO_API ITavroError {
protected:
    virtual ~ITavroError();

public:
    ITavroError();
    ITavroError(const ITavroError&);
    ITavroError& operator=(const ITavroError&);

    /* Gives the whole chain back; neither it nor its views may be used after. */
    virtual void Release() = 0;
    /* The next older record, or null after the root cause. */
    virtual ITavroError* GetNext() = 0;
    /* Writes "file:line" into pLocation. A null pLocation returns the size
     * needed; a buffer below that size returns -1. Returns the length written. */
    virtual int32_t GetLocation(char* pLocation, int32_t nSize) = 0;
    virtual int32_t GetKind() = 0;
    /* The text of a text record (GetCode() == kTavResult_StringError). */
    virtual const char* GetString() = 0;
    virtual int32_t GetCode() = 0;
    virtual const char* GetRootString() = 0;
    virtual int32_t GetRootCode() = 0;

    /* Raises or extends: appends {pszFile, nLine, nKind, nCode} to the pending
     * error (*ppError, when ppError is not null) or to a new chain. Code 0 adds
     * nothing. Stores the result through ppError and returns it. pszFile is
     * kept as a pointer, so it must outlive the error. */
    static ITavroError* Add(ITavroError** ppError, const char* pszFile, int32_t nLine, int32_t nKind, int32_t nCode);
    /* Passes a callee's error on with one record for this level. */
    static ITavroError* Add(ITavroError** ppError, const char* pszFile, int32_t nLine, ITavroError* pError) {
        if (pError == nullptr)
            return ppError ? *ppError : nullptr;
        return AddWorker(ppError, pszFile, nLine, pError);
    }
    static ITavroError* AddWorker(ITavroError** ppError, const char* pszFile, int32_t nLine, ITavroError* pError);
    /* Appends a text record; a null or empty text adds nothing. */
    static ITavroError* Add(ITavroError** ppError, const char* pszFile, int32_t nLine, const char* pszError);
    static ITavroError* Add(ITavroError** ppError, const char* pszError);
};

/* ------------------------------------------------------------------------
 * ITavroState: static functions that store typed values in a host buffer and
 * read them back. Integers are written most significant byte first; doubles
 * and class identifiers in the machine's byte order; rectangles as four
 * longs. The cursor is (position, bytes available, bytes used); a value is
 * written or read whole, or the call answers false and changes nothing.
 *
 * The four pure operations let a host object save and restore its own state
 * through these functions; the library neither implements nor calls them.
 * ---------------------------------------------------------------------- */
class TAVRO_API ITavroState {
protected:
    virtual ~ITavroState();

public:
    ITavroState();
    ITavroState(const ITavroState&);
    ITavroState& operator=(const ITavroState&);

    /* Bytes that StoreState would write. */
    [[nodiscard]] virtual ITavroError* GetStateSize(int32_t* pnSize) const = 0;
    [[nodiscard]] virtual ITavroError* StoreState(uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) const = 0;
    [[nodiscard]] virtual ITavroError* RetrieveState(uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) = 0;
    /* Back to the state of a newly constructed object. */
    [[nodiscard]] virtual ITavroError* ResetState() = 0;

    static int32_t SizeofBool();
    static int32_t SizeofChar();
    static int32_t SizeofShort();
    static int32_t SizeofLong();
    static int32_t SizeofByte();
    static int32_t SizeofWord();
    static int32_t SizeofDword();
    static int32_t SizeofDouble();
    static int32_t SizeofClassID();
    static int32_t SizeofRect();

    static bool StoreBool(bool fVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed);
    static bool StoreChar(char cVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed);
    static bool StoreShort(int16_t nVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed);
    static bool StoreLong(int32_t lVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed);
    static bool StoreByte(uint8_t bVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed);
    static bool StoreWord(uint16_t wVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed);
    static bool StoreDword(uint32_t dwVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed);
    static bool StoreDouble(double lfVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed);
    static bool StoreClassID(const TavroClassID& val, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed);
    static bool StoreRect(const TavroRect& val, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed);

    static bool RetrieveBool(bool* pfVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed);
    static bool RetrieveChar(char* pcVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed);
    static bool RetrieveShort(int16_t* pnVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed);
    static bool RetrieveLong(int32_t* plVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed);
    static bool RetrieveByte(uint8_t* pbVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed);
    static bool RetrieveWord(uint16_t* pwVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed);
    static bool RetrieveDword(uint32_t* pdwVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed);
    static bool RetrieveDouble(double* plfVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed);
    static bool RetrieveClassID(TavroClassID* pVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed);
    static bool RetrieveRect(TavroRect* pVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed);
};

/* ------------------------------------------------------------------------
 * Colour types: bits 24-31 bits per component (signed 8-bit), bits 17-23 the
 * component count; when bit 16 is set, bits 0-15 give whole bytes per pixel.
 * ---------------------------------------------------------------------- */
enum eTavColorType : int32_t {
    kTavColorType_None = 0x00000000,
    kTavColorType_ByteCountFlag = 0x00010000,
    kTavColorType_1x1_0001 = 0x01020001,
    kTavColorType_1x1_0100 = 0x01020100,
    kTavColorType_2x1_0100 = 0x02020100,
    kTavColorType_4x1_0100 = 0x04020100,
    kTavColorType_8x1_0001 = 0x08020001,
    kTavColorType_8x1_0100 = 0x08020100,
    kTavColorType_8x3_0201 = 0x08060201,
    kTavColorType_8x3_0203 = 0x08060203,
    kTavColorType_8x3_0204 = 0x08060204,
    kTavColorType_8x3_0206 = 0x08060206, /* 24 bits read as the low bits of a 32-bit word */
    kTavColorType_8x4_0202 = 0x08080202,
    kTavColorType_16x1_0001 = 0x10020001,
    kTavColorType_16x1_0401 = 0x10020401,
    kTavColorType_16x1_0402 = 0x10020402,
    kTavColorType_16x1_0403 = 0x10020403,
    kTavColorType_16x3_0201 = 0x10060201,
    kTavColorType_16x3_0203 = 0x10060203,
    kTavColorType_16x3_0204 = 0x10060204,
    kTavColorType_16x3_0205 = 0x10060205
};

/* ------------------------------------------------------------------------
 * Data notifications, sent by a source to every linked destination. The
 * record behind pData is valid only while the send runs.
 * ---------------------------------------------------------------------- */
enum eTavNotify : int32_t {
    kTavNotify_DataChanged = 0,       /* const TavroRect* of the written pixels */
    kTavNotify_SizeChanged = 1,       /* TavroSizeNotifyData* */
    kTavNotify_ColorSpaceChanged = 2, /* TavroColorSpaceNotifyData* */
    kTavNotify_ResolutionChanged = 3, /* TavroResolutionNotifyData* */
    kTavNotify_TransformChanged = 4,  /* TavroTransformNotifyData* */
    kTavNotify_PaletteChanged = 5,    /* TavroPaletteNotifyData* */
    kTavNotify_Destroyed = 6,         /* null: the source is being destroyed */
    kTavNotify_EnabledChanged = 7     /* null: a filter's enabled state was set */
};

/* Every record carries the old value, then the new one, also when equal.
 * All bytes start at zero, padding and reserved bytes included. */
struct TavroSizeNotifyData {
    int32_t nOldWidth = 0;
    int32_t nOldHeight = 0;
    int32_t nNewWidth = 0;
    int32_t nNewHeight = 0;
};

struct TavroColorSpaceNotifyData {
    int32_t nOldColorSpace = 0;
    int32_t nNewColorSpace = 0;
};

struct TavroResolutionNotifyData {
    double lfOldResolution = 0;
    double lfNewResolution = 0;
};

struct TavroTransformNotifyData {
    bool fOldFlip = false;
    uint8_t aPadding1[7] = {};
    double lfOldRotation = 0;
    bool fNewFlip = false;
    uint8_t aPadding2[7] = {};
    double lfNewRotation = 0;
    bool bExtra = false;
    uint8_t aReserved[23] = {};
};

struct TavroPaletteNotifyData {
    TavroPalette oldPalette;
    TavroPalette newPalette;
    TavroPaletteNotifyData() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
};

static_assert(sizeof(TavroSizeNotifyData) == 16, "TavroSizeNotifyData is 16 bytes");
static_assert(offsetof(TavroSizeNotifyData, nNewWidth) == 8, "TavroSizeNotifyData layout");
static_assert(sizeof(TavroColorSpaceNotifyData) == 8, "TavroColorSpaceNotifyData is 8 bytes");
static_assert(sizeof(TavroResolutionNotifyData) == 16, "TavroResolutionNotifyData is 16 bytes");
static_assert(sizeof(TavroTransformNotifyData) == 56, "TavroTransformNotifyData is 56 bytes");
static_assert(offsetof(TavroTransformNotifyData, lfOldRotation) == 8, "TavroTransformNotifyData layout");
static_assert(offsetof(TavroTransformNotifyData, fNewFlip) == 16, "TavroTransformNotifyData layout");
static_assert(offsetof(TavroTransformNotifyData, lfNewRotation) == 24, "TavroTransformNotifyData layout");
static_assert(offsetof(TavroTransformNotifyData, bExtra) == 32, "TavroTransformNotifyData layout");
static_assert(sizeof(TavroPaletteNotifyData) == 6160, "TavroPaletteNotifyData is 6160 bytes");
static_assert(offsetof(TavroPaletteNotifyData, newPalette) == 3080, "TavroPaletteNotifyData layout");

/* ------------------------------------------------------------------------
 * Tiles. The tile store defines tiles and tile identities; a tile grid is
 * the block of tiles that covers a rectangle, handed out by a data source
 * and given back with Release.
 * ---------------------------------------------------------------------- */
class ITavroTile;
class ITavroTileID;

class TAVRO_API ITavroTileGrid {
protected:
    virtual ~ITavroTileGrid();

public:
    ITavroTileGrid();
    ITavroTileGrid(const ITavroTileGrid&);
    ITavroTileGrid& operator=(const ITavroTileGrid&);

    virtual void Release() = 0;
    [[nodiscard]] virtual ITavroError* TileExists(bool* pfExists, int32_t nGridX, int32_t nGridY) const = 0;
    /* The tile, made when missing; of a discardable image it is valid only
     * while locked (see ITavroTile). */
    [[nodiscard]] virtual ITavroError* GetTile(ITavroTile** ppTile, int32_t nGridX, int32_t nGridY) const = 0;
    [[nodiscard]] virtual ITavroError* GetTileRect(TavroRect* pRect, int32_t nGridX, int32_t nGridY) const = 0;
    [[nodiscard]] virtual ITavroError* GetUsedRect(TavroRect* pRect, int32_t nGridX, int32_t nGridY) const = 0;
    virtual int32_t GetCols() const = 0;
    virtual int32_t GetRows() const = 0;
    virtual int32_t GetLeftInset() const = 0;
    virtual int32_t GetRightInset() const = 0;
    virtual int32_t GetTopInset() const = 0;
    virtual int32_t GetBottomInset() const = 0;
};

/* ------------------------------------------------------------------------
 * The data-flow protocol. Sources yield pixels; destinations consume them
 * or listen for changes. Links are made only through the connection
 * registry, which asks both ends before a link is made or removed (the
 * checks) and tells them afterwards (the hooks). The defaults accept and do
 * nothing. The protected destructors remove the object's links from the
 * current registry.
 *
 * Threads: a removal (disconnect, forget, or a destructor's forget) returns
 * only after handlers of notifications that other threads are delivering to
 * the removed destination have finished. By the time a base destructor runs,
 * the derived handler is gone, so a destination that other threads notify
 * forgets its links in its own destructor (TavroForgetDataDestination). A
 * removal made from inside a Remove check leaves that wait to the removal
 * that asked the check, which waits before it returns. An exception thrown
 * by a handler reaches the sender.
 *
 * The default data access refuses misuse it can detect (null out-pointers,
 * a rectangle outside the source, a stride below the packed row bytes) with
 * kTavResult_InvalidArgument rather than touch memory outside a buffer.
 * ---------------------------------------------------------------------- */
class ITavroDataDestination;

class TAVRO_API ITavroDataSource {
protected:
    virtual ~ITavroDataSource();

public:
    ITavroDataSource();
    ITavroDataSource(const ITavroDataSource&);
    ITavroDataSource& operator=(const ITavroDataSource&);

    /* Asked before pDst is linked; non-null refuses, writing another source
     * through ppSource redirects the link to it. */
    [[nodiscard]] virtual ITavroError* TavroAddDataDestinationCheck(ITavroDataSource** ppSource, const ITavroDataDestination* pDst) const;
    /* Asked, with the registry lock held, before one link instance is removed. */
    [[nodiscard]] virtual ITavroError* TavroRemoveDataDestinationCheck(const ITavroDataDestination* pDst) const;
    [[nodiscard]] virtual ITavroError* TavroAddedDataDestination(const ITavroDataDestination* pDst);
    [[nodiscard]] virtual ITavroError* TavroRemovedDataDestination(const ITavroDataDestination* pDst);

    [[nodiscard]] virtual ITavroError* GetWidth(int32_t* pnWidth) const = 0;
    [[nodiscard]] virtual ITavroError* GetHeight(int32_t* pnHeight) const = 0;
    [[nodiscard]] virtual ITavroError* GetColorSpace(int32_t* pnColorSpace) const = 0;
    [[nodiscard]] virtual ITavroError* GetResolution(double* plfResolution) = 0;
    [[nodiscard]] virtual ITavroError* GetFlip(bool* pfFlip) const = 0;
    [[nodiscard]] virtual ITavroError* GetRotation(double* plfRotation) const = 0;
    /* Side of the square tiles: pixel (x, y) lies in tile (x / side, y / side). */
    [[nodiscard]] virtual ITavroError* GetTileSize(int32_t* pnTileSize) const = 0;
    [[nodiscard]] virtual ITavroError* GetPalette(TavroPalette* pPalette) = 0;
    [[nodiscard]] virtual ITavroError* TileExists(bool* pfExists, const ITavroTileID& id) = 0;
    [[nodiscard]] virtual ITavroError* TileExists(bool* pfExists, int32_t x, int32_t y) = 0;
    /* The tile, made when missing; it belongs to the source. A tile of a
     * discardable image is valid only while locked (see ITavroTile). */
    [[nodiscard]] virtual ITavroError* GetTile(ITavroTile** ppTile, const ITavroTileID& id) = 0;
    [[nodiscard]] virtual ITavroError* GetTile(ITavroTile** ppTile, int32_t x, int32_t y) = 0;
    [[nodiscard]] virtual ITavroError* LockTileData(void** ppData, TavroRect* prTile, TavroRect* prUsed, int32_t* pnRowBytes,
                                      const ITavroTileGrid& tileGrid, int32_t nGridX, int32_t nGridY,
                                      void** ppTileInfo) const = 0;
    [[nodiscard]] virtual ITavroError* LockTile(void** ppData, const ITavroTileID& id, void** ppTileInfo) = 0;
    [[nodiscard]] virtual ITavroError* LockTile(void** ppData, int32_t x, int32_t y, void** ppTileInfo) const = 0;
    [[nodiscard]] virtual ITavroError* UnlockTileData(const ITavroTileGrid& tileGrid, int32_t nGridX, int32_t nGridY) const = 0;
    [[nodiscard]] virtual ITavroError* UnlockTile(const ITavroTileID& id) = 0;
    [[nodiscard]] virtual ITavroError* UnlockTile(int32_t x, int32_t y) const = 0;
    /* Packed row bytes of a host buffer (through pnRowBytes) and the bytes of
     * nHeight such rows; 0 when the colour type cannot be read, and 0 for
     * both when either does not fit in 32 bits. */
    virtual int32_t GetDataSize(int32_t nWidth, int32_t nHeight, int32_t* pnRowBytes) const;
    /* Copies the pixels of r, top row first, at nDstRowBytes a row; a pixel
     * of 1, 2 or 4 bits takes a byte of its own holding its value. A
     * rectangle with a width or height of 0 or less is empty: null, and
     * nothing is asked of the source. */
    [[nodiscard]] virtual ITavroError* GetData(void* pDst, int32_t nDstRowBytes, const TavroRect& r) const;
    [[nodiscard]] virtual ITavroError* GetPixel(TavroPixel* pPixel, int32_t x, int32_t y) const;
    /* The tiles over r, or null for nothing to do; give it back with Release. */
    [[nodiscard]] virtual ITavroError* GetTileGrid(ITavroTileGrid** ppTileGrid, const TavroRect& r) const = 0;

    [[nodiscard]] ITavroError* GetSize(int32_t* pnWidth, int32_t* pnHeight) const;
    [[nodiscard]] ITavroError* GetTransform(bool* pfFlip, double* plfRotation) const;
    /* Bytes between two rows of tile memory, padded to a multiple of 4. */
    [[nodiscard]] ITavroError* GetRowBytes(int32_t* pnRowBytes) const;

    static int32_t GetBitsPerPixel(int32_t nColorSpace);
};

class TAVRO_API ITavroDataDestination {
protected:
    virtual ~ITavroDataDestination();

public:
    ITavroDataDestination();
    ITavroDataDestination(const ITavroDataDestination&);
    ITavroDataDestination& operator=(const ITavroDataDestination&);

    /* One notification from a linked source, pSrc as the sender gave it. An
     * error stops the delivery. */
    [[nodiscard]] virtual ITavroError* ReceiveNotification(const ITavroDataSource* pSrc, int32_t nNotification, void* pData) = 0;
    /* Asked before pSrc is linked; non-null refuses, writing another
     * destination through ppDestination redirects the link to it. */
    [[nodiscard]] virtual ITavroError* TavroAddDataSourceCheck(const ITavroDataSource* pSrc, ITavroDataDestination** ppDestination) const;
    /* Asked, with the registry lock held, before one link instance is removed. */
    [[nodiscard]] virtual ITavroError* TavroRemoveDataSourceCheck(const ITavroDataSource* pSrc) const;
    [[nodiscard]] virtual ITavroError* TavroAddedDataSource(const ITavroDataSource* pSrc);
    [[nodiscard]] virtual ITavroError* TavroRemovedDataSource(const ITavroDataSource* pSrc);
};

/* ------------------------------------------------------------------------
 * The connection registry. The exported functions below always work on the
 * registry that is current at the time of the call.
 * ---------------------------------------------------------------------- */
class TAVRO_API ITavroConnections {
public:
    virtual ~ITavroConnections() {}
    /* Destroys a created registry; the built-in one ignores it. */
    virtual void Release() = 0;
    [[nodiscard]] virtual ITavroError* Connect(ITavroDataSource* pSrc, ITavroDataDestination* pDst) = 0;
    [[nodiscard]] virtual ITavroError* Disconnect(ITavroDataSource* pSrc, ITavroDataDestination* pDst) = 0;
    [[nodiscard]] virtual ITavroError* ForgetSource(ITavroDataSource* pSrc) = 0;
    [[nodiscard]] virtual ITavroError* ForgetDestination(ITavroDataDestination* pDst) = 0;
    [[nodiscard]] virtual ITavroError* ReplaceSource(ITavroDataSource* pOld, ITavroDataSource* pNew) = 0;
    [[nodiscard]] virtual ITavroError* ReplaceDestination(ITavroDataDestination* pOld, ITavroDataDestination* pNew) = 0;
    [[nodiscard]] virtual ITavroError* SendNotification(const ITavroDataSource* pSrc, int32_t nNotification, void* pData) = 0;
    virtual int32_t GetSourceCount(const ITavroDataDestination* pDst) = 0;
    [[nodiscard]] virtual ITavroError* GetSources(const ITavroDataDestination* pDst, const ITavroDataSource** ppSrcs, int32_t nCount) = 0;
    virtual const ITavroDataSource* GetSource(const ITavroDataDestination* pDst) = 0;
    virtual int32_t GetDestinationCount(const ITavroDataSource* pSrc) = 0;
    [[nodiscard]] virtual ITavroError* GetDestinations(const ITavroDataSource* pSrc, ITavroDataDestination** ppDsts, int32_t nCount) = 0;

    /* A new, empty registry; it becomes current only through
     * TavroSetConnectionObject. */
    [[nodiscard]] static ITavroError* CreateConnections(ITavroConnections** ppConnections);
};

/* Makes pConnections current and returns the previous registry; null makes
 * the built-in registry current again. */
TAVRO_API ITavroConnections* TavroSetConnectionObject(ITavroConnections* pConnections);
TAVRO_API ITavroConnections* TavroGetConnectionObject();

[[nodiscard]] TAVRO_API ITavroError* TavroDataConnect(ITavroDataSource* pSrc, ITavroDataDestination* pDst);
[[nodiscard]] TAVRO_API ITavroError* TavroDataDisconnect(ITavroDataSource* pSrc, ITavroDataDestination* pDst);
[[nodiscard]] TAVRO_API ITavroError* TavroForgetDataSource(ITavroDataSource* pSrc);
[[nodiscard]] TAVRO_API ITavroError* TavroForgetDataDestination(ITavroDataDestination* pDst);
[[nodiscard]] TAVRO_API ITavroError* TavroReplaceDataSource(ITavroDataSource* pOld, ITavroDataSource* pNew);
[[nodiscard]] TAVRO_API ITavroError* TavroReplaceDataDestination(ITavroDataDestination* pOld, ITavroDataDestination* pNew);
[[nodiscard]] TAVRO_API ITavroError* TavroSendDataNotification(const ITavroDataSource* pSrc, int32_t nNotification, void* pData);
[[nodiscard]] TAVRO_API ITavroError* TavroGetDataSourceCount(const ITavroDataDestination* pDst, int32_t* pnCount);
[[nodiscard]] TAVRO_API ITavroError* TavroGetDataSources(const ITavroDataDestination* pDst, const ITavroDataSource** ppSrcs, int32_t nCount);
[[nodiscard]] TAVRO_API ITavroError* TavroGetDataSource(const ITavroDataDestination* pDst, const ITavroDataSource** ppSrc);
[[nodiscard]] TAVRO_API ITavroError* TavroGetDataDestinationCount(const ITavroDataSource* pSrc, int32_t* pnCount);
[[nodiscard]] TAVRO_API ITavroError* TavroGetDataDestinations(const ITavroDataSource* pSrc, ITavroDataDestination** ppDsts, int32_t nCount);

/* ------------------------------------------------------------------------
 * The tile store: the manager (the root object), its status callback, tile
 * identities, tiles and images.
 *
 * Ownership: the host releases the manager last, after every image it made;
 * images are released with ITavroImage::Release; tiles belong to their image
 * (the host need not release the tiles it is handed; ITavroTile::Release
 * destroys one and its next request makes a new, empty tile); identities
 * handed out by Clone are released with ITavroTileID::Release.
 * ---------------------------------------------------------------------- */
class ITavroImage;
class ITavroManager;
class ITavroStatus;
class ITavroFilterChain;
class ITavroHistogram;

/* Status events the manager reports to its status user, while it holds its
 * lock. Tiles travel as ITavroTile*, page files as a number in pParam. */
enum eTavStatus : int32_t {
    kTavStatus_StatusUserSet = 257,         /* (null, null, 0) */
    kTavStatus_MemoryAllocated = 258,       /* (null, block, 0) */
    kTavStatus_MemoryFreed = 259,           /* (null, block, 0) */
    kTavStatus_TileMemoryReleased = 260,    /* (tile, block, slot or -1) */
    kTavStatus_TileLoaded = 261,            /* (tile, block, slot or -1 for a zero fill) */
    kTavStatus_TileCreated = 262,           /* (tile, null, 0) */
    kTavStatus_TileDestroyed = 263,         /* (tile, null, 0) */
    kTavStatus_TileLocked = 265,            /* (tile, 1 when this lock loaded it else 0, 0) */
    kTavStatus_TileUnlocked = 266,          /* (tile, null, 0) */
    kTavStatus_TileAppended = 267,          /* (tile, page file, slot) */
    kTavStatus_TileWrittenToFreeSlot = 268, /* (tile, page file, slot) */
    kTavStatus_TileRewritten = 269,         /* (tile, page file, slot) */
    kTavStatus_TileRead = 270,              /* (tile, page file, slot) */
    kTavStatus_PageFileTruncated = 271,     /* (tile or null, page file, new slot count) */
    kTavStatus_DiskSlotReleased = 272,      /* (tile, page file, slot) */
    kTavStatus_TileMoved = 273              /* (tile, page file, new slot) */
};

/* A tile's identity: its image (by address) and its number, the tile's
 * index in the image plus 1 (0 in a default identity). */
class TAVRO_API ITavroTileID {
protected:
    virtual ~ITavroTileID();

public:
    ITavroTileID();
    ITavroTileID(const ITavroTileID&);

    /* A copy that the caller gives back with Release. */
    [[nodiscard]] virtual ITavroError* Clone(ITavroTileID** ppTileID) const = 0;
    virtual void Release() = 0;
    virtual intptr_t GetImageID() const = 0;
    virtual int32_t GetTileNumber() const = 0;
    /* The interface's own assignment copies nothing. */
    virtual const ITavroTileID& operator=(const ITavroTileID&);
    virtual bool operator==(const ITavroTileID& other) const = 0;
    virtual bool operator!=(const ITavroTileID& other) const = 0;
    /* Ordered by image address (unsigned), then by number. */
    virtual bool operator<(const ITavroTileID& other) const = 0;
    virtual bool operator>(const ITavroTileID& other) const = 0;
};

/* One square tile of an image. Its pixels live in a block of the manager's
 * tile bytes while it is in memory, and in a page-file slot while they are
 * on disk. Lock brings it into memory; every successful Lock is matched by
 * one Unlock. A Lock that returns an error has locked nothing.
 *
 * A tile of a discardable image (discard mode 1 or 2) that gives up its
 * memory is destroyed, and the next request makes a new, empty one: an
 * ITavroTile* of such an image, however it was handed out (GetTile, a
 * grid, the manager's inspection, a status event), is valid only while the
 * host holds the tile locked. With several threads, lock such tiles through
 * the image's LockTile or LockTileData, which look the tile up and lock it
 * in one step. */
class TAVRO_API ITavroTile {
protected:
    virtual ~ITavroTile();

public:
    ITavroTile();
    ITavroTile(const ITavroTile&);
    ITavroTile& operator=(const ITavroTile&);

    /* Destroys the tile (it must not be locked). */
    virtual void Release() = 0;
    virtual const ITavroTileID& GetID() const = 0;
    /* The tile's pixels in its image, cut at the image's width and height. */
    virtual void GetRect(TavroRect* pr) const = 0;
    virtual int32_t GetRowBytes() const = 0;
    virtual ITavroImage* GetImage() const = 0;
    /* The invalid area; false when there is none (or it is empty). */
    virtual bool GetInvalidRect(TavroRect* pRect) const = 0;
    virtual void AddInvalidRect(const TavroRect& r) = 0;
    virtual void ClearInvalid() = 0;
    virtual int32_t GetDiscardMode() const = 0;
    virtual bool IsDiscardFirst() const = 0;
    virtual bool IsDiscardable() const = 0;
    /* No pixels anywhere: no page-file slot and no (unpurged) block. */
    virtual bool IsEmpty() const = 0;
    /* Gives up the memory of an unlocked tile of a discardable image. */
    [[nodiscard]] virtual ITavroError* Discard() = 0;
    virtual bool InMemory() const = 0;
    virtual bool IsOnDisk() const = 0;
    /* *ppMem receives the block's bytes; a non-null ppTileInfo receives the
     * address of the block's last 40 bytes. */
    [[nodiscard]] virtual ITavroError* Lock(void** ppMem, void** ppTileInfo) = 0;
    virtual bool IsLocked() const = 0;
    [[nodiscard]] virtual ITavroError* Unlock() = 0;
    virtual bool IsModified() const = 0;
    /* Whoever writes a tile's pixels marks it modified before unlocking it. */
    virtual void SetModified(bool b) = 0;
};

/* The host's status callback. The manager calls it in the thread of the
 * operation, while holding its lock, once the tile stack, the memory and the
 * page files say what the event reports; an error it returns joins that
 * operation's result, and so does an exception it throws (as
 * kTavResult_OutOfMemory): the operation finishes its work either way.
 *
 * The callback may call the manager, its images and its tiles from the same
 * thread (other threads wait meanwhile). It must not call the registry: no
 * linking, unlinking, notifying or queries (TavroDataConnect and the other
 * connection functions, or an ITavroConnections). The registry calls the
 * hosts' checks and handlers under its own lock, and those may read pixels,
 * which takes a manager's lock: with the two locks taken in both orders, two
 * threads can wait for each other for ever. Image calls that tell their
 * destinations (the geometry setters, SetData, Release) reach the registry
 * too; make them from a callback only while no check or handler of the host
 * reads pixels of this manager. Debug builds report a registry call made
 * while a manager's lock is held outside a status callback. */
class TAVRO_API ITavroStatusUser {
protected:
    virtual ~ITavroStatusUser();

public:
    ITavroStatusUser();
    ITavroStatusUser(const ITavroStatusUser&);
    ITavroStatusUser& operator=(const ITavroStatusUser&);

    [[nodiscard]] virtual ITavroError* Notify(ITavroStatus* pStatus, int32_t nEvent, void* pObject, void* pParam, int32_t nParam) = 0;
};

/* The manager's status and inspection side. */
class TAVRO_API ITavroStatus {
protected:
    virtual ~ITavroStatus();

public:
    ITavroStatus();
    ITavroStatus(const ITavroStatus&);
    ITavroStatus& operator=(const ITavroStatus&);

    /* Installs (event 257 at once) or, with null, removes the callback. */
    [[nodiscard]] virtual ITavroError* SetStatusUser(ITavroStatusUser* pUser) = 0;
    [[nodiscard]] virtual ITavroError* GetDiskMapCount(int32_t* pnCount) = 0;
    /* The tiles listed by these two are valid as ITavroTile says: those of
     * discardable images only while locked. */
    [[nodiscard]] virtual ITavroError* GetDiskMap(ITavroTile** ppTile, int32_t nCount) = 0;
    [[nodiscard]] virtual ITavroError* GetTileStackCount(int32_t* pnCount) = 0;
    [[nodiscard]] virtual ITavroError* GetTileStack(ITavroTile** ppTile, int32_t nCount) = 0;
    [[nodiscard]] virtual ITavroError* GetFreeMemCount(int32_t* pnCount) = 0;
    [[nodiscard]] virtual ITavroError* GetFreeMem(void** ppMemID, int32_t nCount) = 0;
    [[nodiscard]] virtual ITavroError* GetManager(ITavroManager** ppMgr) = 0;
};

/* The root object: the tile store with its memory budget and page files,
 * and the factory of images, filter chains and histograms. */
class TAVRO_API ITavroManager : public ITavroStatus {
protected:
    ~ITavroManager() override;

public:
    ITavroManager();
    ITavroManager(const ITavroManager&);
    ITavroManager& operator=(const ITavroManager&);

    /* The host's allocator for tile memory: all seven set, or all null for
     * the library's own. */
    struct TAVRO_API TavroMemoryHandlers {
        void (*pfnAlloc)(void** phMem, int32_t nBytes);
        void (*pfnFree)(void* hMem);
        void* (*pfnLock)(void* hMem, bool b);
        void (*pfnUnlock)(void* hMem);
        void (*pfnSetDiscardable)(void* hMem, bool bDiscardable);
        bool (*pfnIsDiscarded)(void* hMem);
        void (*pfnTouch)(void* hMem);

        TavroMemoryHandlers& operator=(const TavroMemoryHandlers& other);
    };

    virtual uint32_t GetVersion() = 0;
    virtual int32_t GetTileBytes() = 0;
    /* Destroys the manager: after every image, chain and histogram it made. */
    virtual void Release() = 0;
    [[nodiscard]] virtual ITavroError* CreateImage(ITavroImage** ppImg, int32_t nDiscardMode) = 0;
    [[nodiscard]] virtual ITavroError* CreateFilterChain(ITavroFilterChain** ppChain) = 0;
    [[nodiscard]] virtual ITavroError* CreateHistogram(ITavroHistogram** ppHist) = 0;
    /* The live image of this manager whose ID is nImageID. */
    [[nodiscard]] virtual ITavroError* GetImageFromID(intptr_t nImageID, ITavroImage** ppImg) = 0;
    virtual void SetConnections(ITavroConnections* pConnections) = 0;
    virtual ITavroConnections* GetConnections() = 0;
    [[nodiscard]] virtual ITavroError* Idle(bool* pbMore) = 0;
    virtual void ResetIdleTime() = 0;
    /* The largest adjustment: the budget less its minimum, never below 0. */
    virtual int32_t MaxAdjustment() = 0;
    virtual int32_t GetAdjustment() = 0;
    /* Withholds nAdjustment blocks of the budget, freeing what no longer fits;
     * an adjustment outside 0 to MaxAdjustment() is refused (1014). */
    [[nodiscard]] virtual ITavroError* SetAdjustment(int32_t nAdjustment) = 0;
    /* Frees up to *pnDump blocks; *pnDump receives the number freed. */
    [[nodiscard]] virtual ITavroError* DumpMemory(int32_t* pnDump) = 0;
    [[nodiscard]] virtual ITavroError* SetMemoryHandlers(const TavroMemoryHandlers* pHandlers) = 0;

    /* nVersion: the version the host was built against (its bits 20 and up
     * must be 7). pageFile must end inside its buffer. The page file at
     * pageFile is created (or emptied) and kept for this manager alone; on an
     * error that names the page file, *ppMgr still receives a working
     * manager, which the host releases. Further page files are new files the
     * manager makes next to it (tiles1.tmp for tiles.tmp, or tiles1-1.tmp,
     * tiles1-2.tmp, ... when that name is taken); a file already at such a
     * name is never opened, changed or removed. */
    [[nodiscard]] static ITavroError* _CreateTavroManager(uint32_t nVersion, ITavroManager** ppMgr, const TavroFile& pageFile,
                                            uint32_t nMemMegaBytes, int32_t nTileBytes, int32_t nIdleDelay);
    static uint32_t GetTavroVersion();
};

/* ------------------------------------------------------------------------
 * Filters and filter chains.
 *
 * A filter is a data source (what it yields to the objects linked behind
 * it) and a data destination (how it is linked to the object in front of it
 * and hears that object's notifications); its destination side is a
 * different pointer from the filter pointer. A chain is a filter that holds
 * an ordered list of filters between two pass-through terminus filters:
 * its source feeds the first filter, and every consumer linked to the chain
 * reads from the last. Chains, their filters and their runs are used by one
 * thread at a time; separate chains may be used from several threads.
 *
 * Ownership: hosts destroy their own filters (the destructor is public),
 * after taking them out of any chain; a chain owns no filter it is given,
 * but hands a filter to the dispose callback given with it when the filter
 * is deleted from the chain and, last to first, when the chain is released.
 * ---------------------------------------------------------------------- */
/* Four characters, most significant byte first. */
enum eTavFilterType : int32_t {
    kTavFilterType_Chain = 0x6663686E,   /* 'fchn' */
    kTavFilterType_Copy = 0x436F7079,    /* 'Copy' */
    kTavFilterType_Terminus = 0x7465726D /* 'term' */
};

class ITavroFilter;
typedef void (*TavroFilterDisposeProc)(ITavroFilter* pFilter);

class TAVRO_API ITavroFilter : public ITavroDataSource, public ITavroDataDestination {
public:
    /* Removes the filter's links: those in which it is the destination
     * first, then those in which it is the source. */
    ~ITavroFilter() override;
    ITavroFilter();
    ITavroFilter(const ITavroFilter&);
    ITavroFilter& operator=(const ITavroFilter&);

    /* Stores the flag; with bNotify then sends kTavNotify_EnabledChanged
     * from the filter, also when the flag did not change. */
    [[nodiscard]] virtual ITavroError* SetEnabled(bool bEnabled, bool bNotify) = 0;
    virtual bool IsEnabled() = 0;
    virtual ITavroManager* GetManager() = 0;
    /* Tells apart filters of one type. */
    virtual int32_t GetInstanceID() = 0;
    virtual int32_t GetFilterType() = 0;
    /* A constant string that the filter owns. */
    virtual const char* GetFilterName() = 0;
    /* In place, from the filter's input coordinates to its output's (and
     * back with the ...ToSource forms), against apSource, or against the
     * filter's own links when apSource is null and nSources 0. */
    [[nodiscard]] virtual ITavroError* MapPointToDestination(double* plfX, double* plfY, ITavroDataSource** apSource,
                                               int32_t nSources) = 0;
    [[nodiscard]] virtual ITavroError* MapPointToDestination(int32_t* pnX, int32_t* pnY, ITavroDataSource** apSource,
                                               int32_t nSources) = 0;
    [[nodiscard]] virtual ITavroError* MapRectToDestination(TavroDblRect* pr, ITavroDataSource** apSource, int32_t nSources) = 0;
    [[nodiscard]] virtual ITavroError* MapRectToDestination(TavroRect* pr, ITavroDataSource** apSource, int32_t nSources) = 0;
    [[nodiscard]] virtual ITavroError* MapPointToSource(double* plfX, double* plfY, ITavroDataSource** apSource,
                                          int32_t nSources) = 0;
    [[nodiscard]] virtual ITavroError* MapPointToSource(int32_t* pnX, int32_t* pnY, ITavroDataSource** apSource,
                                          int32_t nSources) = 0;
    [[nodiscard]] virtual ITavroError* MapRectToSource(TavroDblRect* pr, ITavroDataSource** apSource, int32_t nSources) = 0;
    [[nodiscard]] virtual ITavroError* MapRectToSource(TavroRect* pr, ITavroDataSource** apSource, int32_t nSources) = 0;
    /* Writes 0 through each pointer that is not null. */
    virtual void SurroundingPixelsNeeded(int32_t* pnX, int32_t* pnY) const;
    [[nodiscard]] virtual ITavroError* ProcessTile(ITavroTile* pTile, ITavroDataSource** apSource, int32_t nSources) = 0;
    /* A whole run: start, step until done equals total, end. */
    [[nodiscard]] virtual ITavroError* Process(ITavroDataSource** apSource, int32_t nSources, ITavroImage* pImage) = 0;
    /* On success *pnID is a process number other than 0; every number given
     * out is ended with EndProcess, also after a failed step. */
    [[nodiscard]] virtual ITavroError* StartProcess(int32_t* pnID, ITavroDataSource** apSource, int32_t nSources,
                                      ITavroImage* pImage) = 0;
    /* One unit of work; finished when *pnDone equals *pnTotal. */
    [[nodiscard]] virtual ITavroError* StepProcess(int32_t nID, int32_t* pnDone, int32_t* pnTotal) = 0;
    [[nodiscard]] virtual ITavroError* GetProcessParams(int32_t nID, ITavroDataSource*** papSource, int32_t* pnSources,
                                          ITavroImage** ppImage) = 0;
    [[nodiscard]] virtual ITavroError* EndProcess(int32_t nID) = 0;
};

/* Made by ITavroManager::CreateFilterChain and destroyed by Release, before
 * the manager. A processing run (StartProcess, StepProcess until done equals
 * total, EndProcess) renders the source it is given through the filters
 * enabled when it starts, or copies it when none is, into the image it is
 * given; the host keeps the run's filters alive until it ends the run.
 * Release ends the runs still open before any dispose callback runs. Positions run from 0 to GetFilterCount() - 1 in the order of
 * the data flow. An edit that fails leaves the links and the list as they
 * were, unless putting a link back failed too (then every error is
 * returned). Positions outside the list are refused: -1 or null from the
 * lookups, kTavResult_InvalidArgument from the edits and the mapping. */
class TAVRO_API ITavroFilterChain : public ITavroFilter {
protected:
    ~ITavroFilterChain() override;

public:
    ITavroFilterChain();
    ITavroFilterChain(const ITavroFilterChain&);
    ITavroFilterChain& operator=(const ITavroFilterChain&);

    virtual void Release() = 0;
    /* Unlinks the chain's old source, if any (handed out through a non-null
     * ppOld: the end its link really used), then links pSrc. */
    [[nodiscard]] virtual ITavroError* SetSource(ITavroDataSource* pSrc, ITavroDataSource** ppOld) = 0;
    /* nBefore is the position the filter takes; -1 appends. */
    [[nodiscard]] virtual ITavroError* InsertFilter(ITavroFilter* pFilter, int32_t nBefore) = 0;
    [[nodiscard]] virtual ITavroError* InsertFilter(ITavroFilter* pFilter, TavroFilterDisposeProc pDispose, int32_t nBefore) = 0;
    /* The filter goes back to the caller; its dispose callback is dropped. */
    [[nodiscard]] virtual ITavroError* RemoveFilter(int32_t nIndex, ITavroFilter** ppFilter) = 0;
    /* Removes the filter, then hands it to its dispose callback, if any. */
    [[nodiscard]] virtual ITavroError* DeleteFilter(int32_t nIndex) = 0;
    virtual int32_t GetFilterCount() = 0;
    virtual ITavroFilter* GetFilter(int32_t nIndex) = 0;
    /* The first position from nStart on whose filter has type nType; -1. */
    virtual int32_t FindFilter(int32_t nType, int32_t nStart) = 0;
    virtual int32_t GetFilterIndex(ITavroFilter* pFilter) = 0;
    virtual int32_t GetFilterIndex(int32_t nType, int32_t nInstanceID) = 0;
    virtual ITavroDataSource* GetFilterSource(int32_t nIndex) = 0;
    virtual ITavroDataDestination* GetFilterDestination(int32_t nIndex) = 0;
    /* Through the filters from nStart to nEnd, both included: towards the
     * destination when nStart < nEnd, towards the source when nStart > nEnd,
     * nothing when they are equal. */
    [[nodiscard]] virtual ITavroError* MapPoint(double* plfX, double* plfY, int32_t nStart, int32_t nEnd) = 0;
    [[nodiscard]] virtual ITavroError* MapPoint(int32_t* pnX, int32_t* pnY, int32_t nStart, int32_t nEnd) = 0;
    [[nodiscard]] virtual ITavroError* MapRect(TavroDblRect* pr, int32_t nStart, int32_t nEnd) = 0;
    [[nodiscard]] virtual ITavroError* MapRect(TavroRect* pr, int32_t nStart, int32_t nEnd) = 0;
};

/* ------------------------------------------------------------------------
 * Histograms: the 256 counts of one colour component of the one source
 * linked to the histogram (TavroDataConnect), over a sampling area clamped
 * to that source. The counts of each component are cached with the clamped
 * area they belong to; any data notification of the source, and linking or
 * unlinking a source, empties the cache. ITavroImage::SetPixel sends no
 * notification: call ResetCache after it.
 *
 * Ownership and threads: made by ITavroManager::CreateHistogram, released
 * with Release before the manager. One thread at a time uses a histogram;
 * the notifications of its source may arrive from any thread.
 * ---------------------------------------------------------------------- */
class TAVRO_API ITavroHistogram : public ITavroDataDestination {
protected:
    ~ITavroHistogram() override;

public:
    ITavroHistogram();
    ITavroHistogram(const ITavroHistogram&);
    ITavroHistogram& operator=(const ITavroHistogram&);

    /* The value counted for each pixel. Components of 16 bits count their
     * high byte; a component the colour type lacks counts nothing. */
    enum eHistogramComponent : int32_t {
        eHC_AllComponent = 0, /* the integer mean of the pixel's components */
        eHC_1stComponent = 1,
        eHC_2ndComponent = 2,
        eHC_3rdComponent = 3,
        eHC_4thComponent = 4
    };

    virtual void Release() = 0;
    virtual ITavroManager* GetManager() = 0;
    /* Writes the 256 counts of component lComponent over the sampling area,
     * clamped to the source, into pstHistogram (counts saturate at
     * INT32_MAX). With no source, more than one, or a source without pixels,
     * the counts are 256 zeros and the answer null. A source's error ends
     * the request: nothing is cached then. */
    [[nodiscard]] virtual ITavroError* GetHistogram(const TavroRect& ct_rstSamplingArea, int32_t lComponent,
                                      int32_t* pstHistogram) = 0;
    /* Drops every cached count. */
    virtual void ResetCache() = 0;
};

/* A tiled image: the library's own data source. Geometry setters notify the
 * image's destinations (also when the value is unchanged) and return their
 * error with the change kept. One thread at a time changes an image's
 * geometry or destroys it; tile lookups and locks may come from any thread. */
class TAVRO_API ITavroImage : public ITavroDataSource {
protected:
    ~ITavroImage() override;

public:
    ITavroImage();
    ITavroImage(const ITavroImage&);
    ITavroImage& operator=(const ITavroImage&);

    int32_t GetDataSize(int32_t nWidth, int32_t nHeight, int32_t* pnRowBytes) const override = 0;
    [[nodiscard]] ITavroError* GetData(void* pDst, int32_t nDstRowBytes, const TavroRect& r) const override = 0;

    /* Sends notification 6, destroys the tiles, forgets the links. */
    virtual void Release() = 0;
    virtual ITavroManager* GetManager() const = 0;
    virtual ITavroDataSource* GetDataSource() = 0;
    /* 0 paged, 1 discardable, 2 discardable and robbed first; any other
     * mode is refused (1014), here and by the manager's CreateImage. */
    virtual int32_t GetDiscardMode() const = 0;
    [[nodiscard]] virtual ITavroError* SetDiscardMode(int32_t nDiscardMode) = 0;
    [[nodiscard]] virtual ITavroError* SetSize(int32_t nWidth, int32_t nHeight) = 0;
    /* Refused (1014) for a type whose tile would hold no pixel, and for one
     * whose pixels are neither 1, 2 or 4 bits nor whole bytes. */
    [[nodiscard]] virtual ITavroError* SetColorSpace(int32_t nColorSpace) = 0;
    [[nodiscard]] virtual ITavroError* SetResolution(double lfResolution) = 0;
    [[nodiscard]] virtual ITavroError* SetTransform(bool fFlip, double lfRotation, bool bExtra) = 0;
    [[nodiscard]] virtual ITavroError* SetPalette(const TavroPalette& palette) = 0;
    /* Writes one pixel of the image's colour type; sends no notification. */
    [[nodiscard]] virtual ITavroError* SetPixel(const TavroPixel& pixel, int32_t x, int32_t y) = 0;
    virtual int32_t GetImageDataSize(int32_t nWidth, int32_t nHeight, int32_t* pnRowBytes) const = 0;
    [[nodiscard]] virtual ITavroError* GetImageData(void* pDst, int32_t nDstRowBytes, const TavroRect& r) const = 0;
    /* Copies r from the host buffer (laid out as GetData fills one; of a
     * byte per packed pixel only the low bits count) into the tiles, then
     * sends notification 0 with r when every tile was written. An error
     * stops the write; what was written stays. Flip and rotation are not
     * used; the short form passes the image's own. An empty r is null. */
    [[nodiscard]] virtual ITavroError* SetData(const void* pSrc, int32_t nSrcRowBytes, bool fFlip, double lfRotation,
                                 const TavroRect& r) = 0;
    [[nodiscard]] virtual ITavroError* SetData(const void* pSrc, int32_t nSrcRowBytes, const TavroRect& r) = 0;
};

#endif /* TAVRO_H */
