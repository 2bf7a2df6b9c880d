/*
 * Interns integer vectors: a vector is brought into a form that depends on its values alone, then
 * looked up in its hash chain and added only when no entry has the same header and data.
 * CopyIntStorage stores the words as given. CompressIntStorage tries to fit them into the handle
 * and otherwise packs them into an entry through the inherited intern. Its restoring and comparing
 * share decode, which describes any nonzero handle as Fields. Integers are read back signed and
 * location indices unsigned, so a compressed handle must be read by the family of methods that
 * stored it.
 */
#include "runtime/storage/discrete_storage.h"

#include <cstring>

#include "base/assert.h"
#include "base/words.h"

namespace storage {

namespace {

// Entry references shifted left by 2 must fit a handle.
const uint32_t REFERENCE_LIMIT = 1u << 30;
// These bits keep their hash positions in the header. Comparing headers thus rejects most
// strangers in a chain without touching their data, and the table can find an entry's bucket when
// it grows.
const uint32_t HASH_BITS = 0xFFFF0000u;

const uint32_t TAG_MASK = 3;
const uint32_t TAG_ENTRY = 0;
const uint32_t TAG_EQUAL = 1;
const uint32_t TAG_PACKED = 2;
const uint32_t TAG_DELTA = 3;

// Header of a CopyIntStorage entry.
const uint32_t COPY_LONG = 0x8000;
const uint32_t COPY_LENGTH_LIMIT = 0x7FFF;

// Header of a CompressIntStorage entry.
const uint32_t CLASS_MASK = 7;
const uint32_t COMPRESS_LONG = 1u << 3;
const uint32_t COMPRESS_DELTA = 1u << 4;
const uint32_t LENGTH_SHIFT = 5;
const uint32_t LENGTH_MASK = 0x7FF;
// One more than LENGTH_MASK can hold: 2047 values still have their count in the header, 2048 need
// the extra word.
const uint32_t LONG_COUNT = 2048;
const uint32_t PLAIN_CLASS = 5;

// Immediates.
const uint32_t EQUAL_LENGTH_LIMIT = 1u << 29;
const uint32_t MINUS_ONE_BIT = 0x80000000u;
// One-bit fields start at bit 9, which leaves 32 - 9 = 23 of them at most.
const uint32_t PACKED_LIMIT = 24;  // packed immediates hold fewer values
// Width code 3 has a two-bit count in bits 4-5, so with count 0 the value can start at bit 6 and
// have 26 bits.
const uint32_t SINGLE = (3u << 2) | TAG_PACKED;  // width code 3, count 0

inline void copyData(uint32_t* dst, const uint32_t* src, uint32_t n)
{
    std::memcpy(dst, src, sizeof(uint32_t) * size_t(n));
}

// The field must have no bits set above its width. With 4 bits, 0xF becomes (0xF ^ 8) - 8 = -1 and
// 5 becomes 13 - 8 = 5.
inline uint32_t signExtend(uint32_t field, uint32_t bits)
{
    const uint32_t sign = 1u << (bits - 1);
    return (field ^ sign) - sign;
}

// Field i of a vector: the value, or in the delta form its difference to
// the value before it.
inline uint32_t fieldOf(const uint32_t* values, uint32_t i, bool delta)
{
    return delta && i != 0 ? values[i] - values[i - 1] : values[i];
}

// n fields of 2^w bits in a handle with the tag (packed or delta).
handle_t packImmediate(const uint32_t* values, uint32_t n, uint32_t w, uint32_t tag)
{
    const uint32_t bits = 1u << w;
    const uint32_t fieldMask = (1u << bits) - 1;
    // The tag and width code take 4 bits and the count 5 - w, so the fields start at bit 9 - w.
    // The location indices {3, 1} with w = 1 give 2 << 4 | 1 << 2 | 2 = 38, plus 3 << 8 and 1 <<
    // 10, which makes 1830. The caller must have checked that n fields fit.
    const uint32_t start = 9 - w;
    handle_t h = (n << 4) | (w << 2) | tag;
    for (uint32_t i = 0; i < n; ++i) {
        h |= (fieldOf(values, i, tag == TAG_DELTA) & fieldMask) << (start + i * bits);
    }
    return h;
}

inline uint32_t packedWords(uint32_t n, uint32_t l)
{
    // Computed in 64 bits because n << l can pass 2^32. Nine fields of 4 bits are 36 bits, and (36
    // + 31) >> 5 gives 2 words.
    return uint32_t(((uint64_t(n) << l) + 31) >> 5);
}

// Fields of 2^l bits (l < 5), from the lowest bits of each word up.
void packFields(uint32_t* out, const uint32_t* values, uint32_t n, uint32_t l, bool delta)
{
    const uint32_t bits = 1u << l;
    const uint32_t fieldMask = (1u << bits) - 1;
    const uint32_t perWordShift = 5 - l;
    const uint32_t inWord = (1u << perWordShift) - 1;
    // The fields are ORed in, so the words must start at 0. The unused high bits of the last word
    // must also be 0, since intern compares whole words.
    base::fillWords(out, packedWords(n, l), 0u);
    for (uint32_t i = 0; i < n; ++i) {
        // With 4-bit fields a word holds 8, so field 9 goes to word 1 at bit 4.
        out[i >> perWordShift] |= (fieldOf(values, i, delta) & fieldMask) << ((i & inWord) << l);
    }
}

// The width class of location fields whose OR is q.
uint32_t locationClass(uint32_t q)
{
    // The OR has the same highest bit as the largest field, so testing it against a power of two
    // tests every field at once.
    return q < 2 ? 0 : q < 4 ? 1 : q < 16 ? 2 : q < 256 ? 3 : q < 65536 ? 4 : PLAIN_CLASS;
}

} // namespace

// ---------------------------------------------------------------------------
// DiscreteStorage

DiscreteStorage::DiscreteStorage(base::DataAllocator* allocator)
    : allocator(allocatorOrNew(allocator))
{
}

uint32_t DiscreteStorage::gather(const int32_t* given, uint32_t n, const uint32_t* mask)
{
    // The result stays in the member buffer, where storeMasked and equalMasked pick it up; the
    // next masked or linked operation overwrites it.
    values.clear();
    for (uint32_t i = 0; i < n; ++i) {
        if ((mask[i >> 5] >> (i & 31)) & 1) {
            values.push_back(given[i]);
        }
    }
    return uint32_t(values.size());
}

void DiscreteStorage::restoreLinked(LinkedRecord** out, LinkedRecord* records, handle_t h)
{
    values.resize(sizeOf(h));
    const uint32_t n = restoreIntegers(values.data(), h);
    for (uint32_t k = 0; k < n; ++k) {
        // Stored values serve as indices into records. When two records name the same slot, the
        // one reached later wins.
        for (LinkedRecord* r = &records[values[k]]; r != nullptr; r = r->next) {
            out[r->slot] = r;
        }
    }
}

uint32_t DiscreteStorage::restoreMasked(int32_t* out, uint32_t n, handle_t h, const uint32_t* mask)
{
    values.resize(sizeOf(h));
    const uint32_t count = restoreIntegers(values.data(), h);
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const bool selected = (mask[i >> 5] >> (i & 31)) & 1;
        // Selected positions beyond the stored values also get 0. With stored {7, 9}, n = 4 and
        // positions 0, 2 and 3 selected, out becomes {7, 0, 9, 0} and the result is 2.
        out[i] = selected && k < count ? values[k++] : 0;
    }
    return count;
}

handle_t DiscreteStorage::storeMasked(const int32_t* given, uint32_t n, const uint32_t* mask,
                                     uint32_t maskWords, uint32_t hash)
{
    VESKAR_ASSERT(maskWords >= (uint64_t(n) + 31) / 32);
    (void)maskWords;
    const uint32_t count = gather(given, n, mask);
    // The hash is passed on as given, so it must depend on the selected values only. A masked
    // vector then shares its handle with the same values stored unmasked.
    return storeIntegers(values.data(), count, hash);
}

bool DiscreteStorage::equalMasked(const int32_t* given, uint32_t n, handle_t h,
                                  const uint32_t* mask, uint32_t maskWords)
{
    VESKAR_ASSERT(maskWords >= (uint64_t(n) + 31) / 32);
    (void)maskWords;
    const uint32_t count = gather(given, n, mask);
    return equalIntegers(values.data(), count, h);
}

void DiscreteStorage::release(handle_t)
{
}

// ---------------------------------------------------------------------------
// CopyIntStorage

CopyIntStorage::CopyIntStorage(base::DataAllocator* allocator, uint8_t loadShift)
    : DiscreteStorage(allocator), arena(*this->allocator, REFERENCE_LIMIT),
      table(arena, loadShift, 1, false)
{
}

handle_t CopyIntStorage::intern(uint32_t header, bool longForm, uint32_t n, const uint32_t* data,
                                uint32_t words, uint32_t hash)
{
    const uint32_t offset = longForm ? 3 : 2;
    for (uint32_t ref = table.first(hash); ref != 0; ref = table.next(ref)) {
        const uint32_t* e = arena.at(ref);
        // The header is tested first because it fixes the form and, in the short form, the length;
        // the long form needs its own length test. Only after these is the entry known to hold as
        // many data words as the comparison reads.
        if (e[1] == header && (!longForm || e[2] == n) &&
            base::equalWords(e + offset, data, words)) {
            return ref << 2;
        }
    }
    const uint32_t ref = arena.allocate(offset + words);
    uint32_t* e = arena.at(ref);
    e[1] = header;
    if (longForm) {
        e[2] = n;
    }
    copyData(e + offset, data, words);
    // Linked last: link may double the table, which reads the header word of this entry too.
    table.link(ref, hash);
    return ref << 2;
}

const uint32_t* CopyIntStorage::plainWords(handle_t h, uint32_t& n) const
{
    const uint32_t* e = entry(h);
    if (e[1] & COPY_LONG) {
        n = e[2];
        return e + 3;
    }
    n = e[1] & COPY_LENGTH_LIMIT;
    return e + 2;
}

handle_t CopyIntStorage::storeLocationIndices(const uint32_t* indices, uint32_t n, uint32_t hash)
{
    if (n == 0) {
        return 0;
    }
    const bool longForm = n > COPY_LENGTH_LIMIT;
    // Three values with hash 0xABCD1234 get the header 0xABCD0003. In the long form the length
    // bits stay 0 and n goes into its own word.
    const uint32_t header = (longForm ? COPY_LONG : n) | (hash & HASH_BITS);
    return intern(header, longForm, n, indices, n, hash);
}

uint32_t CopyIntStorage::restoreLocationIndices(uint32_t* out, handle_t h)
{
    if (h == 0) {
        return 0;
    }
    uint32_t n;
    const uint32_t* words = plainWords(h, n);
    copyData(out, words, n);
    return n;
}

bool CopyIntStorage::equalLocationIndices(const uint32_t* indices, uint32_t n, handle_t h)
{
    if (h == 0) {
        return n == 0;
    }
    uint32_t stored;
    const uint32_t* words = plainWords(h, stored);
    return stored == n && base::equalWords(words, indices, n);
}

handle_t CopyIntStorage::storeIntegers(const int32_t* values, uint32_t n, uint32_t hash)
{
    // The qualified name bypasses virtual dispatch, so this class's own layout is used whatever a
    // derived class overrides. Integers and indices with the same bits and hash share an entry.
    return CopyIntStorage::storeLocationIndices(reinterpret_cast<const uint32_t*>(values), n,
                                                hash);
}

uint32_t CopyIntStorage::restoreIntegers(int32_t* out, handle_t h)
{
    return CopyIntStorage::restoreLocationIndices(reinterpret_cast<uint32_t*>(out), h);
}

bool CopyIntStorage::equalIntegers(const int32_t* values, uint32_t n, handle_t h)
{
    return CopyIntStorage::equalLocationIndices(reinterpret_cast<const uint32_t*>(values), n, h);
}

void CopyIntStorage::clear()
{
    // Both steps belong together: bucket heads that survived the reset would refer to pages about
    // to be filled with other entries.
    table.clear();
    arena.reset();
}

uint32_t CopyIntStorage::sizeOf(handle_t h)
{
    if (h == 0) {
        return 0;
    }
    uint32_t n;
    plainWords(h, n);
    return n;
}

// ---------------------------------------------------------------------------
// CompressIntStorage

CompressIntStorage::CompressIntStorage(base::DataAllocator* allocator, uint8_t loadShift)
    : CopyIntStorage(allocator, loadShift)
{
}

namespace {

// Calls step(k, v) for the n fields of 2^l bits (l < 5) in `first` and
// then the words from `rest`, the lowest bits of each word first, and asks
// more() after each word: fields are sign-extended when `Signed`, and add
// up when `Delta`.
template <bool Delta, bool Signed, class Step, class More>
bool eachField(uint32_t first, const uint32_t* rest, uint32_t n, uint32_t l, Step step,
               More more)
{
    const uint32_t bits = 1u << l;
    const uint32_t fieldMask = (1u << bits) - 1;
    const uint32_t perWord = 32u >> l;
    uint32_t sum = 0;
    uint32_t word = first;
    for (uint32_t i = 0;;) {
        // Written as a difference so that i + perWord is formed only when it does not pass n. For
        // 10 fields of 4 bits the first round covers 8 and the second the remaining 2.
        const uint32_t end = n - i < perWord ? n : i + perWord;
        for (uint32_t k = i; k < end; ++k, word >>= bits) {
            const uint32_t field = word & fieldMask;
            // The running sum carries over from word to word and wraps modulo 2^32, as the
            // differences did when they were stored.
            step(k, Delta ? sum += field : Signed ? signExtend(field, bits) : field);
        }
        if (!more()) {
            return false;
        }
        // Another word is read only if fields remain. The fields of an immediate all lie in the
        // first word, so its rest pointer is never followed.
        i += perWord;
        if (i >= n) {
            return true;
        }
        // NOLINTNEXTLINE(clang-analyzer-core.uninitialized.Assign): only while fields remain
        word = *rest++;
    }
}

// Whether the fields hold the given values; one test per word of fields.
template <bool Delta, bool Signed>
bool equalFields(const uint32_t* given, uint32_t n, uint32_t first, const uint32_t* rest,
                 uint32_t l)
{
    // Differences collect without a branch per field, and the loop stops after the first word that
    // has one.
    uint32_t differ = 0;
    return eachField<Delta, Signed>(
        first, rest, n, l, [given, &differ](uint32_t k, uint32_t v) { differ |= v ^ given[k]; },
        [&differ] { return differ == 0; });
}

template <bool Delta, bool Signed>
void unpackFields(uint32_t* out, uint32_t n, uint32_t first, const uint32_t* rest, uint32_t l)
{
    eachField<Delta, Signed>(
        first, rest, n, l, [out](uint32_t k, uint32_t v) { out[k] = v; }, [] { return true; });
}

// Where the fields of a handle that holds them all go on: nowhere.
const uint32_t NO_MORE_WORDS[1] = {0};

} // namespace

// The layout of handles and entries, read in this one place (see the
// comments of the file and of the class).
inline CompressIntStorage::Fields CompressIntStorage::decode(handle_t h, bool signedFields) const
{
    // Handle 0 also has tag 0 and would be read as an entry at reference 0, so callers deal with
    // it beforehand.
    const uint32_t tag = h & TAG_MASK;
    if (tag == TAG_ENTRY) {
        // Stored entries first: the common case of the stores' lookups.
        const uint32_t* e = entry(h);
        const uint32_t header = e[1];
        const bool longForm = (header & COMPRESS_LONG) != 0;
        const uint32_t* data = e + (longForm ? 3 : 2);
        return Fields{longForm ? e[2] : (header >> LENGTH_SHIFT) & LENGTH_MASK,
                      header & CLASS_MASK, (header & COMPRESS_DELTA) != 0, false, data[0],
                      data + 1};
    }
    if (tag == TAG_EQUAL) {
        return Fields{(h >> 2) & (EQUAL_LENGTH_LIMIT - 1), PLAIN_CLASS, false, true,
                      (h & MINUS_ONE_BIT) ? ~0u : 0u, NO_MORE_WORDS};
    }
    const uint32_t w = (h >> 2) & 3;
    const uint32_t c = (h >> 4) & ((1u << (5 - w)) - 1);
    if (c == 0) {
        // Only this form is sign-extended here, because it is returned as a whole word. Narrower
        // fields stay raw, and the caller chooses how to read them.
        const uint32_t v = signedFields && tag == TAG_PACKED ? signExtend(h >> 6, 26) : h >> 6;
        return Fields{1, PLAIN_CLASS, false, false, v, NO_MORE_WORDS};
    }
    VESKAR_ASSERT((9 - w) + (c << w) <= 32);
    // The shift brings the first field down to bit 0, so the handle looks like the first data word
    // of an entry and the same loops read both.
    return Fields{c, w, tag == TAG_DELTA, false, h >> (9 - w), NO_MORE_WORDS};
}

uint32_t CompressIntStorage::sizeOf(handle_t h)
{
    return h == 0 ? 0 : decode(h, false).n;
}

uint32_t CompressIntStorage::restoreWords(uint32_t* out, handle_t h, bool signedFields)
{
    if (h == 0) {
        return 0;
    }
    const Fields f = decode(h, signedFields);
    if (f.repeated) {
        base::fillWords(out, f.n, f.first);
    } else if (f.l == PLAIN_CLASS) {
        out[0] = f.first;
        if (f.n > 1) {
            copyData(out + 1, f.rest, f.n - 1);
        }
    } else if (f.delta) {
        // Deltas are read unsigned in either mode, since only location indices are stored that
        // way.
        unpackFields<true, false>(out, f.n, f.first, f.rest, f.l);
    } else if (signedFields) {
        unpackFields<false, true>(out, f.n, f.first, f.rest, f.l);
    } else {
        unpackFields<false, false>(out, f.n, f.first, f.rest, f.l);
    }
    return f.n;
}

inline bool CompressIntStorage::equalDecoded(const uint32_t* given, uint32_t n, const Fields& f,
                                             bool signedFields)
{
    // Checked first, as the tests below read given[0] and n values. A nonzero handle holds at
    // least one value, so given[0] exists once the lengths agree.
    if (f.n != n) {
        return false;
    }
    if (f.repeated) {
        // Mostly a few integers, all 0.
        uint32_t differ = 0;
        for (uint32_t i = 0; i < n; ++i) {
            differ |= given[i] ^ f.first;
        }
        return differ == 0;
    }
    if (f.l == PLAIN_CLASS) {
        // A single value may come from the handle itself, which has no further words, so the rest
        // is compared only from two values on.
        return f.first == given[0] &&
               (n == 1 || std::memcmp(f.rest, given + 1, sizeof(uint32_t) * size_t(n - 1)) == 0);
    }
    if (f.delta) {
        return equalFields<true, false>(given, n, f.first, f.rest, f.l);
    }
    return signedFields ? equalFields<false, true>(given, n, f.first, f.rest, f.l)
                        : equalFields<false, false>(given, n, f.first, f.rest, f.l);
}

bool CompressIntStorage::equalValues(const uint32_t* given, uint32_t n, handle_t h,
                                     bool signedFields)
{
    if (h == 0) {
        return n == 0;
    }
    // Entries and handles compared apart, each path with its own form.
    if ((h & TAG_MASK) == TAG_ENTRY) {
        return equalDecoded(given, n, decode(h, signedFields), signedFields);
    }
    return equalDecoded(given, n, decode(h, signedFields), signedFields);
}

handle_t CompressIntStorage::storeEntry(const uint32_t* given, uint32_t n, uint32_t l, bool delta,
                                        uint32_t hash)
{
    const bool longForm = n >= LONG_COUNT;
    // For 30 values in class 3 with 0x1234 on top of the hash, the header is 3 | 30 << 5 |
    // 0x12340000 = 0x123403C3, and the data takes 8 words. Width and delta bits are part of the
    // header, so entries packed differently never match by their data alone.
    const uint32_t header = l | (delta ? COMPRESS_DELTA : 0) |
                            (longForm ? COMPRESS_LONG : n << LENGTH_SHIFT) | (hash & HASH_BITS);
    if (l == PLAIN_CLASS) {
        return intern(header, longForm, n, given, n, hash);
    }
    const uint32_t words = packedWords(n, l);
    // A scratch buffer reused between calls; intern copies it into the arena when the entry is
    // new.
    packed.resize(words);
    packFields(packed.data(), given, n, l, delta);
    return intern(header, longForm, n, packed.data(), words, hash);
}

handle_t CompressIntStorage::storeIntegers(const int32_t* values, uint32_t n, uint32_t hash)
{
    if (n == 0) {
        return 0;
    }
    const uint32_t* u = reinterpret_cast<const uint32_t*>(values);
    // m: the magnitude bits; a value fits a signed field of b bits when
    // m < 2^(b-1).  all and any tell whether every value is the same.
    uint32_t m = 0;
    uint32_t all = ~0u;
    uint32_t any = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // A negative value is complemented, so -3 counts as 2 and -1 as 0. For {5, -3} this gives
        // 5 | 2 = 7, which is below 8, so 4-bit signed fields are enough.
        m |= u[i] ^ (0u - (u[i] >> 31));
        all &= u[i];
        any |= u[i];
    }
    // With m = 0 each value is 0 or -1, and all == any holds only if they are the same. Three
    // zeros become 3 << 2 | 1 = 13; three times -1 becomes 0x8000000D.
    if (m == 0 && all == any && n < EQUAL_LENGTH_LIMIT) {
        return (n << 2) | TAG_EQUAL | (any & MINUS_ONE_BIT);
    }
    if (n < PACKED_LIMIT) {
        // The magnitude limit 2^25 matches a signed field of 26 bits. The shift drops the top 6
        // bits, which are copies of the sign and come back in decode.
        if (n == 1 && m < (1u << 25)) {
            return (u[0] << 6) | SINGLE;
        }
        if (m < 128) {
            // A mixture of 0 and -1: a one-bit field sign-extends to exactly these two values.
            if (m == 0) {
                return packImmediate(u, n, 0, TAG_PACKED);
            }
            // The count limits here follow from the room behind the handle's header: 12 fields of
            // 2 bits, 6 of 4 bits or 3 of 8 bits.
            if (n < 13 && m < 2) {
                return packImmediate(u, n, 1, TAG_PACKED);
            }
            if (n < 7 && m < 8) {
                return packImmediate(u, n, 2, TAG_PACKED);
            }
            if (n < 4) {
                return packImmediate(u, n, 3, TAG_PACKED);
            }
        }
    }
    // The limits are half the field's range because one bit is the sign: a magnitude of 127 fits 8
    // bits, 128 needs 16. Mixed 0 and -1 vectors too long for a handle take 2-bit fields.
    const uint32_t l = m < 2 ? 1 : m < 8 ? 2 : m < 128 ? 3 : m < 32768 ? 4 : PLAIN_CLASS;
    return storeEntry(u, n, l, false, hash);
}

uint32_t CompressIntStorage::restoreIntegers(int32_t* out, handle_t h)
{
    return restoreWords(reinterpret_cast<uint32_t*>(out), h, true);
}

bool CompressIntStorage::equalIntegers(const int32_t* values, uint32_t n, handle_t h)
{
    return equalValues(reinterpret_cast<const uint32_t*>(values), n, h, true);
}

// Indices are unsigned; the delta form pays when the differences need
// fewer bits than the indices (a negative difference never does).
handle_t CompressIntStorage::storeLocationIndices(const uint32_t* x, uint32_t n, uint32_t hash)
{
    if (n == 0) {
        return 0;
    }
    uint32_t p = x[0];
    // The first index counts as a difference from 0, so it must fit the delta fields too. For {3,
    // 10, 20}, p is 31 and d is 3 | 7 | 10 = 15, so the deltas fit 4 bits where the indices would
    // need 8.
    uint32_t d = x[0];
    for (uint32_t i = 1; i < n; ++i) {
        p |= x[i];
        d |= x[i] - x[i - 1];
    }
    if (n < PACKED_LIMIT) {
        // On a tie the plain form wins, which spares the summing when the vector is read. A vector
        // of one index has p equal to d and so is never stored as a delta.
        if (p <= d) {
            if (n == 1 && p < (1u << 22)) {
                return (x[0] << 6) | SINGLE;
            }
            if (p < 256) {
                if (p < 2) {
                    return packImmediate(x, n, 0, TAG_PACKED);
                }
                if (n < 13 && p < 4) {
                    return packImmediate(x, n, 1, TAG_PACKED);
                }
                if (n < 7 && p < 16) {
                    return packImmediate(x, n, 2, TAG_PACKED);
                }
                if (n < 4) {
                    return packImmediate(x, n, 3, TAG_PACKED);
                }
            }
        } else if (d < 256) {
            // Steps of 0 or 1 from a start of 0 or 1 fit single bits: {0, 1, 2, 2} is kept as 0,
            // 1, 1, 0.
            if (d < 2) {
                return packImmediate(x, n, 0, TAG_DELTA);
            }
            if (n < 13 && d < 4) {
                return packImmediate(x, n, 1, TAG_DELTA);
            }
            if (n < 7 && d < 16) {
                return packImmediate(x, n, 2, TAG_DELTA);
            }
            if (n < 4) {
                return packImmediate(x, n, 3, TAG_DELTA);
            }
        }
    }
    // A lone index that gets here is at least 2^22, too wide for any packed class, so it takes a
    // whole word.
    if (n == 1) {
        return storeEntry(x, n, PLAIN_CLASS, false, hash);
    }
    // A vector that missed the immediates only through its length or width is judged again by the
    // same p and d, now for the class of an entry.
    const bool delta = p > d;
    const uint32_t l = locationClass(delta ? d : p);
    // A 32-bit entry is always plain.
    return storeEntry(x, n, l, delta && l != PLAIN_CLASS, hash);
}

uint32_t CompressIntStorage::restoreLocationIndices(uint32_t* out, handle_t h)
{
    return restoreWords(out, h, false);
}

bool CompressIntStorage::equalLocationIndices(const uint32_t* indices, uint32_t n, handle_t h)
{
    return equalValues(indices, n, h, false);
}

// ---------------------------------------------------------------------------

DiscreteStorage* makeDiscreteStorage(base::DataAllocator* allocator, uint8_t loadShift, int kind)
{
    // The kind decides what the handle bits mean, so handles cannot be carried from a storage of
    // one kind to one of the other.
    if (kind == 1) {
        return new CompressIntStorage(allocator, loadShift);
    }
    return new CopyIntStorage(allocator, loadShift);
}

const char* discreteStorageName(int kind)
{
    // Follows the choice in makeDiscreteStorage, so an unknown kind is named after the storage it
    // really gets.
    return kind == 1 ? "Compress integers" : "Copy integers";
}

} // namespace storage
