// The data-flow protocol's own members: the special members of both data
// interfaces, the check and hook defaults that accept every link and ignore
// every change, and the colour-type arithmetic.
//
// The destructors are not here: they forget the object through the
// connection registry and live with it.
#include <tavro.h>

#include <cstdint>

// Both interfaces hold no data, so a copy or an assignment carries nothing
// over, in particular not the links of the object copied from: links belong
// to objects, and a new object starts with none.
ITavroDataSource::ITavroDataSource() = default;
ITavroDataSource::ITavroDataSource(const ITavroDataSource&) = default;
ITavroDataSource& ITavroDataSource::operator=(const ITavroDataSource&) = default;

ITavroDataDestination::ITavroDataDestination() = default;
ITavroDataDestination::ITavroDataDestination(const ITavroDataDestination&) = default;
ITavroDataDestination& ITavroDataDestination::operator=(const ITavroDataDestination&) = default;

// The defaults accept and stay silent. Writing nothing through the
// redirection out-pointers leaves the registry's working end as it was,
// which the negotiation reads as "no redirection".
ITavroError* ITavroDataSource::TavroAddDataDestinationCheck(ITavroDataSource**, const ITavroDataDestination*) const {
    return nullptr;
}

ITavroError* ITavroDataSource::TavroRemoveDataDestinationCheck(const ITavroDataDestination*) const {
    return nullptr;
}

ITavroError* ITavroDataSource::TavroAddedDataDestination(const ITavroDataDestination*) { return nullptr; }

ITavroError* ITavroDataSource::TavroRemovedDataDestination(const ITavroDataDestination*) { return nullptr; }

ITavroError* ITavroDataDestination::TavroAddDataSourceCheck(const ITavroDataSource*, ITavroDataDestination**) const {
    return nullptr;
}

ITavroError* ITavroDataDestination::TavroRemoveDataSourceCheck(const ITavroDataSource*) const { return nullptr; }

ITavroError* ITavroDataDestination::TavroAddedDataSource(const ITavroDataSource*) { return nullptr; }

ITavroError* ITavroDataDestination::TavroRemovedDataSource(const ITavroDataSource*) { return nullptr; }

int32_t ITavroDataSource::GetBitsPerPixel(int32_t nColorSpace) {
    // Fields are read from the unsigned pattern: the component width sits in
    // the sign byte and must come out as a signed 8-bit number.
    const uint32_t nCode = static_cast<uint32_t>(nColorSpace);
    if (nCode & kTavColorType_ByteCountFlag)
        return static_cast<int32_t>(nCode & 0xFFFFu) * 8;
    const int32_t nBitsPerComponent = static_cast<int8_t>(nCode >> 24);
    const int32_t nComponents = static_cast<int32_t>((nCode >> 17) & 0x7Fu);
    return nBitsPerComponent * nComponents;
}
