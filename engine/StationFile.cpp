/*
 * Turns the JSON text of a station file into a StationFile and back. Reading goes down from
 * ReadStation through one function per JSON object, each wrapping its value in an Object that
 * range-checks fields and remembers which were taken; the first problem is thrown as a Fault and
 * becomes a "path: reason" text in ReadStationFile. Checks that need several parts, such as grid
 * against PMUs or event names against buses, run once those parts are read. The caller's
 * StationFile is assigned only after everything has passed. The writing half uses the same words
 * and key names, so a change to a field has to be made on both sides.
 */
#include "engine/StationFile.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>

#include "engine/ConfigFrame.h"
#include "engine/FrameSizes.h"
#include "model/Generators.h"
#include "scenario/ScenarioFile.h"

namespace orvane {
namespace {

using nlohmann::json;

constexpr std::size_t kName2005 = 16;   // CFG-2's fixed name fields
constexpr std::size_t kName2011 = 255;  // CFG-3's one-byte name length
// Upper bound of a phasor's scale, the largest unsigned 24-bit value: 16777215.
constexpr std::int64_t kMaxPhunit = 0xFFFFFF;
constexpr std::int64_t kAnunitLimit = 0x7FFFFF;  // signed 24 bits
// The largest magnitude the generators produce must fit an integer phasor.
constexpr double kLargestMagnitude = kMagnitudeHigh;

// A fault at a JSON path; thrown inside the reader only and turned into its
// error text at the top.
struct Fault {
    // Slash-separated place of the fault from the root, with array indexes as plain numbers, for
    // example "/pmus/0/phasors/2/scale".
    std::string path;
    std::string what;
};

// One JSON object being read: every field taken is ticked off, so that a
// field left over (a typing error, most likely) is refused by name.
//
// A stream of a file's list reads the top level (its parent) for the fields
// it leaves out; a fault in a field taken from there is told at the top
// level's path, where it can be mended.
class Object {
  public:
    // Keeps a reference to the value and a pointer to the parent, so the parsed document must
    // outlive the Object. An empty path stands for the root, which is told as "/" when it is not
    // an object.
    Object(const json& value, std::string path, const json* parent = nullptr)
        : m_value(value), m_path(std::move(path)), m_parent(parent) {
        if (!value.is_object()) {
            throw Fault{m_path.empty() ? "/" : m_path, "expected an object"};
        }
    }
    const std::string& Path() const { return m_path; }
    // Looks at this object alone: it neither falls back to the parent nor ticks the key off, so a
    // field that is only tested here still has to be taken by Find before RefuseOthers.
    bool Owns(std::string_view key) const { return m_value.contains(key); }
    // For "/streams/1" with no "rate" of its own, this gives "/rate" if the top level has one, and
    // "/streams/1/rate" if neither has it, so that a missing field is asked for in the stream.
    std::string PathOf(std::string_view key) const {
        return (Inherited(key) ? std::string() : m_path) + "/" + std::string(key);
    }

    // Returns null only when the field is absent here and not inherited. A field set to JSON null
    // counts as present, so it fails the caller's type check instead of taking the fallback. The
    // pointer leads into the parsed document.
    const json* Find(std::string_view key) {
        const json& from = Inherited(key) ? *m_parent : m_value;
        const auto it = from.find(key);
        if (it == from.end()) {
            return nullptr;
        }
        // An inherited key is ticked off too; that has no effect on RefuseOthers, which goes
        // through this object's own fields only.
        m_taken.emplace_back(key);
        return &*it;
    }
    const json& Need(std::string_view key) {
        const json* v = Find(key);
        if (v == nullptr) {
            throw Fault{PathOf(key), "missing"};
        }
        return *v;
    }
    // Must come after the last Find or Need on this object, since a known field that has not been
    // taken yet would be refused as unknown. Fields that apply only in some cases are refused by
    // the same means: the reader does not take them in the other cases.
    void RefuseOthers() const {
        for (const auto& [key, value] : m_value.items()) {
            if (std::find(m_taken.begin(), m_taken.end(), key) == m_taken.end()) {
                throw Fault{PathOf(key), "unknown field"};
            }
        }
    }

    // The fallback is returned as it is, without a check against low and high, so a caller may
    // pass a value outside the range to mean "not given".
    std::int64_t Integer(std::string_view key, std::int64_t low, std::int64_t high,
                         std::int64_t fallback) {
        const json* v = Find(key);
        return v ? IntegerValue(*v, PathOf(key), low, high) : fallback;
    }
    std::int64_t NeedInteger(std::string_view key, std::int64_t low, std::int64_t high) {
        return IntegerValue(Need(key), PathOf(key), low, high);
    }
    double Number(std::string_view key, double low, double high, double fallback) {
        const json* v = Find(key);
        if (v == nullptr) {
            return fallback;
        }
        // Integers are accepted as numbers too, so 5 and 5.0 read alike here, unlike in
        // IntegerValue. The range test is written as a negated "inside", which would refuse a NaN
        // as well.
        if (!v->is_number() || !(v->get<double>() >= low && v->get<double>() <= high)) {
            throw Fault{PathOf(key), "expected a number from " + Text(low) + " to " + Text(high)};
        }
        return v->get<double>();
    }
    bool Boolean(std::string_view key, bool fallback) {
        const json* v = Find(key);
        if (v == nullptr) {
            return fallback;
        }
        if (!v->is_boolean()) {
            throw Fault{PathOf(key), "expected true or false"};
        }
        return v->get<bool>();
    }
    // One of the given words; its index.
    std::size_t Choice(std::string_view key, std::initializer_list<const char*> words,
                       std::size_t fallback, bool required = false) {
        // With required set, the fallback is not used: Need throws before the null test is
        // reached.
        const json* v = required ? &Need(key) : Find(key);
        if (v == nullptr) {
            return fallback;
        }
        // The error's word list is built while comparing, so it is complete exactly when no word
        // matched. Three words A, B and C give: expected "A", "B" or "C". A value that is not a
        // string matches nothing and ends in the same fault.
        std::string expected;
        std::size_t index = 0;
        for (const char* word : words) {
            if (v->is_string() && v->get<std::string>() == word) {
                return index;
            }
            expected += (index == 0                  ? ""
                         : index + 1 == words.size() ? " or "
                                                     : ", ") +
                        std::string("\"") + word + "\"";
            ++index;
        }
        throw Fault{PathOf(key), "expected " + expected};
    }

    // One of two integers, e.g. 2005 or 2011; true for the second.
    bool Either(std::string_view key, std::int64_t first, std::int64_t second, bool fallback) {
        const json* v = Find(key);
        if (v == nullptr) {
            return fallback;
        }
        // Only JSON integers match: 2005.0 and "2005" are both refused.
        if (v->is_number_integer() && v->get<std::int64_t>() == first) {
            return false;
        }
        if (v->is_number_integer() && v->get<std::int64_t>() == second) {
            return true;
        }
        throw Fault{PathOf(key),
                    "expected " + std::to_string(first) + " or " + std::to_string(second)};
    }

    // Static so that it also serves values that are already in hand, such as the scale in
    // ReadPhasor. A number written with a fraction or an exponent is refused even if it is whole:
    // 5 passes, 5.0 does not.
    static std::int64_t IntegerValue(const json& v, const std::string& path, std::int64_t low,
                                     std::int64_t high) {
        const bool ok = (v.is_number_integer() && v.get<std::int64_t>() >= low &&
                         v.get<std::int64_t>() <= high) ||
                        (v.is_number_unsigned() && low >= 0 &&
                         v.get<std::uint64_t>() <= static_cast<std::uint64_t>(high) &&
                         v.get<std::uint64_t>() >= static_cast<std::uint64_t>(low));
        if (!ok) {
            throw Fault{path, "expected an integer from " + std::to_string(low) + " to " +
                                  std::to_string(high)};
        }
        return v.get<std::int64_t>();
    }
    // Uses the stream's default six significant digits, so that bounds read shortly in an error:
    // 90 gives "90" and 1e6 gives "1e+06". It is meant for messages, not for values that are read
    // back.
    static std::string Text(double x) {
        std::ostringstream out;
        out << x;
        return out.str();
    }

  private:
    // The list and the scenario belong to the file, not to one stream.
    bool Inherited(std::string_view key) const {
        // A field comes from the parent only if this object lacks it, and then as a whole: a
        // stream with its own "leapSecond" object gets none of the top level's flags. Without the
        // exception for "streams", the check in ReadStreams would find the file's own list in
        // every stream and refuse it.
        return m_parent != nullptr && key != "streams" && key != "scenario" && key != "grid" &&
               !m_value.contains(key) && m_parent->contains(key);
    }

    const json& m_value;
    std::string m_path;
    const json* m_parent;
    // Keys found so far, own and inherited; RefuseOthers compares the object's fields with it.
    std::vector<std::string> m_taken;
};

// The limit counts bytes, not characters: a letter that takes two bytes in UTF-8 uses up two of
// the 16 bytes of a 2005 name. An empty name is accepted.
std::string NameValue(const json& v, const std::string& path, std::size_t limit) {
    const std::string what = "expected a string of at most " + std::to_string(limit) + " bytes";
    if (!v.is_string()) {
        throw Fault{path, what};
    }
    std::string name = v.get<std::string>();
    if (name.size() > limit) {
        throw Fault{path, what};
    }
    if (name.find('\0') != std::string::npos) {
        throw Fault{path, "expected no zero byte in a name"};
    }
    return name;
}

// Hands back the same value, so that a caller can check and bind it in one expression; the
// reference stays tied to the parsed document.
const json& ArrayValue(const json& v, const std::string& path) {
    if (!v.is_array()) {
        throw Fault{path, "expected an array"};
    }
    return v;
}

// G_PMU_ID: 32 hexadecimal digits, with or without a UUID's hyphens.
std::array<std::uint8_t, 16> GlobalId(const json& v, const std::string& path) {
    const std::string what = "expected 32 hexadecimal digits (hyphens allowed)";
    if (!v.is_string()) {
        throw Fault{path, what};
    }
    // Hyphens are dropped wherever they stand, so only the count of the remaining characters is
    // checked, not the grouping.
    std::string digits;
    for (const char c : v.get<std::string>()) {
        if (c != '-') {
            digits += c;
        }
    }
    std::array<std::uint8_t, 16> id{};
    if (digits.size() != 32) {
        throw Fault{path, what};
    }
    // Each pair of digits makes one byte, the high half first and in either case of letters:
    // "0aF1" begins with 0 * 16 + 10 = 0x0A and 15 * 16 + 1 = 0xF1.
    for (std::size_t i = 0; i < 16; ++i) {
        unsigned byte = 0;
        for (std::size_t h = 0; h < 2; ++h) {
            const char c = digits[2 * i + h];
            const int nibble = (c >= '0' && c <= '9')   ? c - '0'
                               : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                               : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                        : -1;
            if (nibble < 0) {
                throw Fault{path, what};
            }
            byte = byte * 16 + static_cast<unsigned>(nibble);
        }
        id[i] = static_cast<std::uint8_t>(byte);
    }
    return id;
}

std::uint16_t ReadFormat(Object& pmu) {
    const json* v = pmu.Find("format");
    // The starting point for each field that is left out, and the result when "format" is missing
    // altogether.
    std::uint16_t format = format::kSimulated;
    if (v == nullptr) {
        return format;
    }
    Object f(*v, pmu.PathOf("format"));
    // Only the second word of a pair changes anything, by clearing its flag; the first word or an
    // absent field leaves the bit as kSimulated has it.
    auto bit = [&](const char* key, std::uint16_t flag, const char* set, const char* clear) {
        if (f.Choice(key, {set, clear}, 0) == 1) {
            format = static_cast<std::uint16_t>(format & ~flag);
        }
    };
    bit("phasors", format::kPhasorFloat, "float", "integer");
    bit("notation", format::kPhasorPolar, "polar", "rectangular");
    bit("analogs", format::kAnalogFloat, "float", "integer");
    bit("frequency", format::kFreqFloat, "float", "integer");
    f.RefuseOthers();
    return format;
}

PhasorDescription ReadPhasor(const json& v, const std::string& path, std::size_t nameLimit,
                             std::uint16_t format) {
    // The PMU's format is needed here because it decides whether the scale is optional and how
    // small it may be.
    Object o(v, path);
    PhasorDescription p;
    p.name = NameValue(o.Need("name"), o.PathOf("name"), nameLimit);
    // The word's index is the stored type, so voltage is 0 and current is 1. CheckGridStream and
    // PmuJson test for 1, so the order of the words must stay.
    p.type = static_cast<std::int32_t>(o.Choice("kind", {"voltage", "current"}, 0, true));
    constexpr std::uint8_t kComponents[] = {
        component::kPhaseA,       component::kPhaseB,           component::kPhaseC,
        component::kZeroSequence, component::kPositiveSequence, component::kNegativeSequence};
    p.component = kComponents[o.Choice("component", {"A", "B", "C", "zero", "positive", "negative"},
                                       0, true)];
    if (format & format::kPhasorFloat) {
        p.unit = static_cast<std::uint32_t>(o.Integer("scale", 0, kMaxPhunit, 0));
    } else {
        // An integer phasor needs a factor that keeps the largest magnitude
        // within 16 bits: unsigned in polar form, signed in rectangular form.
        const double range = (format & format::kPhasorPolar) ? 65535.0 : 32767.0;
        // The scale counts in steps of 1e-5 per bit. If the largest magnitude were 100000, polar
        // form would need ceil(100000 / 65535 / 1e-5) = 152591 and rectangular form, with half the
        // range, 305186. A smaller factor would let a value run past the 16 bits.
        const auto low = static_cast<std::int64_t>(std::ceil(kLargestMagnitude / range / 1e-5));
        const json* s = o.Find("scale");
        if (s == nullptr) {
            throw Fault{o.PathOf("scale"), "missing (integer phasors need their PHUNIT factor)"};
        }
        p.unit = static_cast<std::uint32_t>(
            Object::IntegerValue(*s, o.PathOf("scale"), low, kMaxPhunit));
    }
    o.RefuseOthers();
    return p;
}

AnalogDescription ReadAnalog(const json& v, const std::string& path, std::size_t nameLimit) {
    Object o(v, path);
    AnalogDescription a;
    a.name = NameValue(o.Need("name"), o.PathOf("name"), nameLimit);
    // The index of the word is stored as the kind; the table kKinds in PmuJson lists the words in
    // the same order and must change with it.
    a.unit.kind = static_cast<std::uint8_t>(o.Choice("kind", {"point-on-wave", "rms", "peak"}, 0));
    a.unit.factor =
        static_cast<std::int32_t>(o.Integer("scale", -kAnunitLimit - 1, kAnunitLimit, 0));
    o.RefuseOthers();
    return a;
}

DigitalDescription ReadDigital(const json& v, const std::string& path, std::size_t nameLimit) {
    Object o(v, path);
    DigitalDescription d;
    const json& names = ArrayValue(o.Need("names"), o.PathOf("names"));
    // Checked before the loop, which indexes the array without a test of its own. Unused bits need
    // a name too, which may be empty.
    if (names.size() != 16) {
        throw Fault{o.PathOf("names"), "expected 16 names, one per bit"};
    }
    for (std::size_t b = 0; b < 16; ++b) {
        d.names[b] = NameValue(names[b], o.PathOf("names") + "/" + std::to_string(b), nameLimit);
    }
    d.unit.normal = static_cast<std::uint16_t>(o.Integer("normal", 0, 0xFFFF, 0xFFFF));
    d.unit.valid = static_cast<std::uint16_t>(o.Integer("valid", 0, 0xFFFF, 0));
    o.RefuseOthers();
    return d;
}

PmuDescription ReadPmu(const json& v, const std::string& path, std::uint8_t version) {
    Object o(v, path);
    const bool is2011 = version == frame::kVersion2011;
    // The protocol sets the limit for all names of the PMU, its channels' included, so the same
    // PMU list can be good for a 2011 stream and too long for a 2005 one.
    const std::size_t nameLimit = is2011 ? kName2011 : kName2005;
    PmuDescription d;
    d.station = NameValue(o.Need("station"), o.PathOf("station"), nameLimit);
    d.idCode = static_cast<std::uint16_t>(o.NeedInteger("idcode", 0, 0xFFFF));
    // Read before the phasors, because ReadPhasor takes the finished format to judge each scale.
    d.format = ReadFormat(o);
    d.nominalFreq = o.Either("nominalFrequency", 60, 50, false) ? 50 : 60;
    d.cfgCnt = static_cast<std::uint16_t>(o.Integer("cfgcnt", 0, 0xFFFF, 0));

    const json& phasors = ArrayValue(o.Need("phasors"), o.PathOf("phasors"));
    for (std::size_t k = 0; k < phasors.size(); ++k) {
        d.phasors.push_back(ReadPhasor(phasors[k], o.PathOf("phasors") + "/" + std::to_string(k),
                                       nameLimit, d.format));
    }
    // Analogs and digitals may be left out, while "phasors" must be there, though it may be an
    // empty array.
    if (const json* analogs = o.Find("analogs")) {
        ArrayValue(*analogs, o.PathOf("analogs"));
        for (std::size_t k = 0; k < analogs->size(); ++k) {
            d.analogs.push_back(ReadAnalog(
                (*analogs)[k], o.PathOf("analogs") + "/" + std::to_string(k), nameLimit));
        }
    }
    if (const json* digitals = o.Find("digitals")) {
        ArrayValue(*digitals, o.PathOf("digitals"));
        for (std::size_t k = 0; k < digitals->size(); ++k) {
            d.digitals.push_back(ReadDigital(
                (*digitals)[k], o.PathOf("digitals") + "/" + std::to_string(k), nameLimit));
        }
    }
    if (const json* id = o.Find("globalId")) {
        d.gPmuId = GlobalId(*id, o.PathOf("globalId"));
    }
    // Infinity marks a position that was not given. It is outside every allowed range, so no file
    // can state it, and PmuJson leaves out a value that is not finite.
    const double inf = std::numeric_limits<double>::infinity();
    d.latitude = static_cast<float>(o.Number("latitude", -90, 90, inf));
    d.longitude = static_cast<float>(o.Number("longitude", -180, 180, inf));
    d.elevation = static_cast<float>(o.Number("elevation", -1e6, 1e6, inf));
    d.serviceClass = o.Choice("serviceClass", {"M", "P"}, 0) == 1 ? 'P' : 'M';
    constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();
    d.window = static_cast<std::int32_t>(o.Integer("window", 0, kI32Max, 0));
    d.groupDelay = static_cast<std::int32_t>(o.Integer("groupDelay", 0, kI32Max, 0));
    // The STAT bits that only 2011 defines.
    if (!is2011) {
        // The mere presence of the field is refused, even with the value 0 or false. In a 2005
        // stream that gets past this loop, the two reads below therefore yield their fallbacks.
        for (const char* key : {"pmuTimeQuality", "dataModified"}) {
            if (o.Find(key) != nullptr) {
                throw Fault{o.PathOf(key), "only with protocol 2011"};
            }
        }
    }
    d.stat = stat::WithPmuTimeQuality(d.stat,
                                      static_cast<unsigned>(o.Integer("pmuTimeQuality", 0, 7, 0)));
    d.stat = stat::WithFlag(d.stat, stat::kDataModified, o.Boolean("dataModified", false));
    o.RefuseOthers();
    return d;
}

// The fields of one stream. Rate and PMUs may be left out of the top level
// of a file that lists its streams, as long as each stream has its own.
void ReadStream(Object& o, StationFile& s, bool complete) {
    // Read first, since it decides the name limits, the leap-second field and the configuration
    // check further down. In a list, an omitted "protocol" comes from the top level like other
    // omitted fields.
    s.version = o.Either("protocol", 2005, 2011, false) ? frame::kVersion2011 : frame::kVersion;
    // DATA_RATE is signed: frames per second up to 32767, or -N for one frame
    // every N seconds.
    const std::int64_t rate = complete ? o.NeedInteger("rate", -32768, 0x7FFF)
                                       : o.Integer("rate", -32768, 0x7FFF, s.dataRate);
    // Zero lies inside the range given above, so it needs its own test; this also catches a zero
    // that arrives as the fallback.
    if (rate == 0) {
        throw Fault{o.PathOf("rate"),
                    "a rate of frames per second (1 to 32767) or -N for one "
                    "frame every N seconds (-1 to -32768), not 0"};
    }
    // The sign is kept in the 16 bits: -5 becomes 65531 here, and StreamJson's cast back to a
    // signed type gives -5 again.
    s.dataRate = static_cast<std::uint16_t>(static_cast<std::int16_t>(rate));
    s.idCode = static_cast<std::uint16_t>(o.Integer("idcode", 0, 0xFFFF, 1));
    // Port 0 is accepted here, unlike for UDP below, and ReadStreams leaves it out of its search
    // for ports used twice.
    s.tcpPort = static_cast<std::uint16_t>(o.Integer("tcpPort", 0, 0xFFFF, 4712));
    s.udp = o.Choice("data", {"udp", "tcp"}, 0) == 0;
    // The parsed address serves only as a test and is thrown away; the text is what is kept. A
    // host name fails the test, as inet_pton takes only dotted numbers.
    if (const json* address = o.Find("udpAddress")) {
        in_addr parsed{};
        if (!address->is_string() ||
            ::inet_pton(AF_INET, address->get<std::string>().c_str(), &parsed) != 1) {
            throw Fault{o.PathOf("udpAddress"), "expected a dotted IPv4 address"};
        }
        s.udpAddress = address->get<std::string>();
    }
    s.udpPort = static_cast<std::uint16_t>(o.Integer("udpPort", 1, 0xFFFF, 4713));
    // A 2005 stream of a list leaves the top level's 2011 bits alone.
    const bool leapRead = s.version == frame::kVersion2011 || o.Owns("leapSecond");
    // A 2005 stream still gets here if it has the field itself, and is then refused. If only the
    // top level has it, the field is neither read nor reported for that stream.
    if (const json* leap = leapRead ? o.Find("leapSecond") : nullptr) {
        if (s.version != frame::kVersion2011) {
            throw Fault{o.PathOf("leapSecond"), "only with protocol 2011"};
        }
        Object l(*leap, o.PathOf("leapSecond"));
        s.leapSecond =
            static_cast<std::uint8_t>((l.Boolean("delete", false) ? frame::leap::kDelete : 0) |
                                      (l.Boolean("occurred", false) ? frame::leap::kOccurred : 0) |
                                      (l.Boolean("pending", false) ? frame::leap::kPending : 0));
        l.RefuseOthers();
    }

    // This ends the top level of a list that has no PMUs of its own. If it has some, they are read
    // and checked here, and again for each stream that inherits them, under that stream's own
    // protocol.
    if (!complete && o.Find("pmus") == nullptr) {
        return;
    }
    const json& pmus = ArrayValue(o.Need("pmus"), o.PathOf("pmus"));
    if (pmus.empty()) {
        throw Fault{o.PathOf("pmus"), "expected at least one PMU"};
    }
    std::size_t dataSize = frame::kDataFrameFixedSize;
    // Model objects made only for ConfigFrameRefusal at the end; they go away with this call, and
    // the descriptions in s.pmus are the result.
    std::vector<std::unique_ptr<CPMU>> built;
    for (std::size_t k = 0; k < pmus.size(); ++k) {
        const std::string path = o.PathOf("pmus") + "/" + std::to_string(k);
        s.pmus.push_back(ReadPmu(pmus[k], path, s.version));
        const PmuDescription& d = s.pmus.back();
        // The size grows PMU by PMU from the frame's fixed part and is tested after each one, so
        // the fault names the PMU that takes the frame past its limit rather than the whole list.
        dataSize +=
            frame::DataBlockSize({d.phasors.size(), d.analogs.size(), d.digitals.size(), d.format});
        if (dataSize > frame::kMaxFrameSize) {
            throw Fault{path, "too many channels: the data frame would take more than the " +
                                  std::to_string(frame::kMaxFrameSize) + " bytes a frame holds"};
        }
        built.push_back(std::make_unique<CPMU>());
        DescribePMU(*built.back(), d);
    }
    // CFG-1 and CFG-2 carry a station name's first 16 bytes only: two PMUs of
    // one stream alike there would be told apart by no PDC that reads them.
    std::unordered_map<std::string, std::size_t> cutNames;
    for (std::size_t k = 0; k < s.pmus.size(); ++k) {
        // "Substation North 1" and "Substation North 2" are both cut to "Substation North" and
        // clash. A 2005 name has at most 16 bytes already, so there this finds only equal names.
        const std::string cut = s.pmus[k].station.substr(0, kName2005);
        // When the cut name is already in the map, emplace changes nothing and returns the earlier
        // entry, whose value is the index of the PMU named in the error.
        const auto [first, added] = cutNames.emplace(cut, k);
        if (!added) {
            const std::string pmus = o.PathOf("pmus") + "/";
            throw Fault{pmus + std::to_string(k) + "/station",
                        "the first 16 bytes, \"" + cut + "\", are those of " + pmus +
                            std::to_string(first->second) +
                            "/station too: CFG-2 would give both PMUs one name"};
        }
    }
    // A 2005 stream describes itself only in CFG-2; 2011 has CFG-3 besides.
    if (s.version == frame::kVersion) {
        if (const std::string refusal = ConfigFrameRefusal(built); !refusal.empty()) {
            throw Fault{o.PathOf("pmus"), refusal};
        }
    }
}

// ---- the grid (docs/signals.md)

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// For numbers without a sensible default. It asks Owns, so it does not look in a parent; its
// callers pass objects that have none. The NaN is a mere placeholder: the field is known to be
// there when Number runs.
double NeedNumber(Object& o, std::string_view key, double low, double high) {
    if (!o.Owns(key)) {
        throw Fault{o.PathOf(key), "missing"};
    }
    return o.Number(key, low, high, kNaN);
}

// The names are checked for form only. Whether they belong to the grid can be told only when every
// stream has been read, which CheckGridFile does.
std::vector<std::string> NameList(Object& o, std::string_view key) {
    const json& v = ArrayValue(o.Need(key), o.PathOf(key));
    if (v.empty()) {
        throw Fault{o.PathOf(key), "expected at least one bus or area name"};
    }
    std::vector<std::string> names;
    for (std::size_t k = 0; k < v.size(); ++k) {
        names.push_back(NameValue(v[k], o.PathOf(key) + "/" + std::to_string(k), kName2011));
    }
    return names;
}

std::array<double, 3> ThreeNumbers(const json& v, const std::string& path, double low,
                                   double high) {
    const std::string what = "expected three numbers (phases A, B, C) from " + Object::Text(low) +
                             " to " + Object::Text(high);
    if (!v.is_array() || v.size() != 3) {
        throw Fault{path, what};
    }
    std::array<double, 3> out{};
    for (std::size_t k = 0; k < 3; ++k) {
        // A bad element is told at its own index, a wrong length at the array, both with the same
        // text.
        if (!v[k].is_number() || !(v[k].get<double>() >= low && v[k].get<double>() <= high)) {
            throw Fault{path + "/" + std::to_string(k), what};
        }
        out[k] = v[k].get<double>();
    }
    return out;
}

scenario::StatedError ReadStatedError(const json& v, const std::string& path) {
    Object o(v, path);
    scenario::StatedError e;
    e.tvePercent = o.Number("tvePercent", 0, 100, 0);
    // One field with two forms: a number is an angle in degrees and selects Vector, a word selects
    // Magnitude or Phase. ErrorJson writes the same two forms. Left out, the split stays as
    // StatedError sets it.
    if (const json* split = o.Find("split")) {
        if (split->is_number()) {
            e.split = scenario::ErrorSplit::Vector;
            e.splitDeg = o.Number("split", -180, 180, 0);
        } else {
            e.split = o.Choice("split", {"magnitude", "phase"}, 0) == 0
                          ? scenario::ErrorSplit::Magnitude
                          : scenario::ErrorSplit::Phase;
        }
    }
    e.feHz = o.Number("feHz", -10, 10, 0);
    e.rfeHzS = o.Number("rfeHzS", -100, 100, 0);
    e.timeOffsetUs = o.Number("timeOffsetUs", -1e6, 1e6, 0);
    o.RefuseOthers();
    return e;
}

scenario::GridSignal ReadSignal(const json& v, const std::string& path) {
    Object o(v, path);
    scenario::GridSignal s;
    // The case numbers are positions in the word list, so both must change together. "nominal" is
    // 0 and takes the default branch, which leaves the signal as constructed. Each kind takes only
    // its own fields, so "ka" on a ramp is refused as unknown.
    switch (o.Choice("kind", {"nominal", "off-nominal", "modulation", "ramp", "step"}, 0, true)) {
        case 1:
            s.offsetHz = NeedNumber(o, "offsetHz", -10, 10);
            break;
        case 2:
            s.kind = scenario::SignalKind::Modulation;
            s.fm = NeedNumber(o, "fm", 0, 100);
            s.kx = o.Number("kx", -1, 1, 0);
            s.ka = o.Number("ka", -1, 1, 0);
            break;
        case 3:
            s.kind = scenario::SignalKind::Ramp;
            s.rate = NeedNumber(o, "rate", -100, 100);
            s.from = o.Number("from", -10, 10, 0);
            s.to = NeedNumber(o, "to", -10, 10);
            break;
        case 4:
            s.kind = scenario::SignalKind::Step;
            s.at = NeedNumber(o, "at", -1e9, 1e9);
            s.kx = o.Number("kx", -1, 1, 0);
            s.ka = o.Number("ka", -1, 1, 0);
            break;
        default:
            break;
    }
    o.RefuseOthers();
    return s;
}

scenario::GridEvent ReadGridEvent(const json& v, const std::string& path) {
    using scenario::GridEventKind;
    Object o(v, path);
    scenario::GridEvent e;
    // Stands in the same order as the words below, whose index picks the kind.
    constexpr GridEventKind kKinds[] = {GridEventKind::FreqStep, GridEventKind::FreqRamp,
                                        GridEventKind::Oscillation, GridEventKind::PhaseJump,
                                        GridEventKind::Sag};
    e.kind = kKinds[o.Choice("kind", {"freq-step", "freq-ramp", "oscillation", "phase-jump", "sag"},
                             0, true)];
    e.at = NeedNumber(o, "at", -1e9, 1e9);
    switch (e.kind) {
        case GridEventKind::FreqStep:
            e.deltaHz = NeedNumber(o, "deltaHz", -10, 10);
            break;
        case GridEventKind::FreqRamp:
            e.rocofHzS = NeedNumber(o, "rocofHzS", -100, 100);
            e.duration = NeedNumber(o, "duration", 0, 1e6);
            break;
        case GridEventKind::Oscillation: {
            // The lower bound keeps the mode's frequency above zero, while a damping of 0 is
            // allowed and is the default.
            e.modeHz = NeedNumber(o, "modeHz", 0.01, 30);
            e.damping = o.Number("damping", 0, 100, 0);
            const json& shape = ArrayValue(o.Need("shape"), o.PathOf("shape"));
            if (shape.empty()) {
                throw Fault{o.PathOf("shape"), "expected at least one bus or area of the mode"};
            }
            for (std::size_t k = 0; k < shape.size(); ++k) {
                // Each share is an object of its own with its own tally, so a misspelt field in it
                // is refused at a path such as "/grid/events/0/shape/1".
                Object m(shape[k], o.PathOf("shape") + "/" + std::to_string(k));
                scenario::ModeShare share;
                share.bus = NameValue(m.Need("bus"), m.PathOf("bus"), kName2011);
                share.amplitudeDeg = NeedNumber(m, "amplitudeDeg", -90, 90);
                share.phaseDeg = m.Number("phaseDeg", -360, 360, 0);
                m.RefuseOthers();
                e.shape.push_back(std::move(share));
            }
            break;
        }
        case GridEventKind::PhaseJump:
            e.buses = NameList(o, "buses");
            e.angleDeg = NeedNumber(o, "angleDeg", -180, 180);
            break;
        case GridEventKind::Sag:
            e.buses = NameList(o, "buses");
            e.depthPu = NeedNumber(o, "depthPu", 0, 1);
            e.duration = NeedNumber(o, "duration", 0, 1e6);
            break;
    }
    o.RefuseOthers();
    return e;
}

scenario::GridBus ReadBus(const json& v, const std::string& path) {
    Object o(v, path);
    scenario::GridBus b;
    // The name may be left out; CheckGridFile then knows the bus by its PMU's station name.
    if (const json* name = o.Find("name")) {
        b.name = NameValue(*name, o.PathOf("name"), kName2011);
    }
    if (const json* area = o.Find("area")) {
        b.area = NameValue(*area, o.PathOf("area"), kName2011);
    }
    b.angleDeg = o.Number("angleDeg", -360, 360, 0);
    // The structure's own initial values serve as fallbacks here and for the current, so they are
    // not repeated in this file.
    b.voltage = o.Number("voltage", 1e-3, 1e7, b.voltage);
    b.current = o.Number("current", 1e-3, 1e6, b.current);
    b.currentAngleDeg = o.Number("currentAngleDeg", -180, 180, 0);
    if (const json* u = o.Find("unbalance")) {
        b.unbalance = ThreeNumbers(*u, o.PathOf("unbalance"), 0.5, 1.5);
    }
    if (const json* u = o.Find("unbalanceDeg")) {
        b.unbalanceDeg = ThreeNumbers(*u, o.PathOf("unbalanceDeg"), -30, 30);
    }
    // Left empty when absent, which is not the same as an error of zero: an empty one lets the
    // grid's common error apply, a stated one replaces it whole.
    if (const json* e = o.Find("error")) {
        b.error = ReadStatedError(*e, o.PathOf("error"));
    }
    o.RefuseOthers();
    return b;
}

// A stream's grid takes the top level's system (start, signal, events): one
// system frequency for every stream of the process; its buses and error
// are its own.
scenario::GridDescription ReadGrid(const json& v, const std::string& path,
                                   const scenario::GridDescription* top) {
    Object o(v, path);
    // A stream's grid starts as a copy of the top level's, so "error" or "buses" left out of it
    // keep the top level's values. A null top means that the top level's own grid is being read.
    scenario::GridDescription g = top != nullptr ? *top : scenario::GridDescription{};
    if (top != nullptr) {
        for (const char* key : {"start", "signal", "events"}) {
            if (o.Find(key) != nullptr) {
                throw Fault{o.PathOf(key),
                            "only in the top level's grid: every stream shares one system"};
            }
        }
    } else {
        // Find serves only to see whether the field is there: start stays empty when it is not,
        // and GridJson then leaves it out. The range is that of an unsigned 32-bit number of
        // seconds.
        if (o.Find("start") != nullptr) {
            g.start = o.NeedInteger("start", 0, 0xFFFFFFFF);
        }
        if (const json* signal = o.Find("signal")) {
            g.signal = ReadSignal(*signal, o.PathOf("signal"));
        }
        if (const json* events = o.Find("events")) {
            ArrayValue(*events, o.PathOf("events"));
            for (std::size_t k = 0; k < events->size(); ++k) {
                g.events.push_back(
                    ReadGridEvent((*events)[k], o.PathOf("events") + "/" + std::to_string(k)));
            }
        }
    }
    if (const json* error = o.Find("error")) {
        g.error = ReadStatedError(*error, o.PathOf("error"));
    }
    if (const json* buses = o.Find("buses")) {
        ArrayValue(*buses, o.PathOf("buses"));
        // Buses belong to PMUs by position, so a stream's list has to replace the copied one;
        // appended to it, the new buses would be matched with the wrong PMUs.
        g.buses.clear();
        for (std::size_t k = 0; k < buses->size(); ++k) {
            g.buses.push_back(ReadBus((*buses)[k], o.PathOf("buses") + "/" + std::to_string(k)));
        }
    }
    o.RefuseOthers();
    return g;
}

// The grid against one stream's PMUs and rate: a bus per PMU at most, the
// test signal within the standard's ranges for each PMU's class at this rate,
// and every integer phasor able to carry the grid's largest magnitude.
void CheckGridStream(const scenario::GridDescription& g, const StationFile& s,
                     const std::string& gridPath, const std::string& streamPath) {
    // Fewer buses than PMUs are fine: a PMU past the end of the list gets a default GridBus, here
    // and in CheckGridFile.
    if (g.buses.size() > s.pmus.size()) {
        throw Fault{gridPath + "/buses", "expected at most " + std::to_string(s.pmus.size()) +
                                             " buses, one per PMU of the stream"};
    }
    const double rate = FramesPerSecond(s.dataRate);
    for (const PmuDescription& pmu : s.pmus) {
        const std::string fault = scenario::SignalRangeFault(g.signal, pmu.serviceClass, rate);
        if (!fault.empty()) {
            // The fault text has the form "field: reason"; the field goes onto the path and the
            // rest becomes the message, so a fault in fm is told at "/grid/signal/fm".
            const std::size_t colon = fault.find(": ");
            throw Fault{gridPath + "/signal/" + fault.substr(0, colon), fault.substr(colon + 2)};
        }
    }
    // The factor for amplitude modulation or an amplitude step. The sign of kx does not matter:
    // 0.1 and -0.1 both give 1.1.
    const double swing = 1.0 + std::max(std::abs(g.signal.kx), 0.0);
    for (std::size_t k = 0; k < s.pmus.size(); ++k) {
        const PmuDescription& pmu = s.pmus[k];
        if (pmu.format & format::kPhasorFloat) {
            continue;
        }
        const scenario::GridBus bus = k < g.buses.size() ? g.buses[k] : scenario::GridBus{};
        const scenario::StatedError error = bus.error.value_or(g.error);
        // The factors are multiplied for the worst case. With kx 0.1, an error of 1 percent and a
        // largest phase factor of 1.05 this is 1.1 * 1.01 * 1.05 = 1.16655. A bus at 70000 V then
        // reaches 81658.5 V, which needs a scale of 249210 in rectangular form or 124603 in polar
        // form.
        const double largest = swing * (1.0 + error.tvePercent / 100.0) *
                               *std::max_element(bus.unbalance.begin(), bus.unbalance.end());
        const double range = (pmu.format & format::kPhasorPolar) ? 65535.0 : 32767.0;
        for (std::size_t p = 0; p < pmu.phasors.size(); ++p) {
            const double magnitude =
                largest * (pmu.phasors[p].type == 1 ? bus.current : bus.voltage);
            const double least = std::ceil(magnitude / range / 1e-5);
            // This comes on top of ReadPhasor's limit, which knows nothing of the grid's own
            // voltages and currents. The fault is told at the phasor's scale, in the stream rather
            // than in the grid.
            if (pmu.phasors[p].unit < least) {
                throw Fault{streamPath + "/pmus/" + std::to_string(k) + "/phasors/" +
                                std::to_string(p) + "/scale",
                            "expected at least " + Object::Text(least) +
                                " for the grid's largest magnitude of " + Object::Text(magnitude)};
            }
        }
    }
}

// Across the file: one nominal frequency, and every name an event gives is a
// bus or an area of the grid.
void CheckGridFile(const StationFile& s) {
    std::vector<const StationFile*> streams;
    // With a list, the top level is no station itself, so only its streams count; those without a
    // grid of their own have had the top level's copied by ReadStreams.
    if (s.streams.empty() && s.grid) {
        streams.push_back(&s);
    }
    for (const StationFile& stream : s.streams) {
        if (stream.grid) {
            streams.push_back(&stream);
        }
    }
    if (streams.empty()) {
        return;
    }
    if (s.scenario) {
        throw Fault{"/scenario", "a station on a grid plays no scenario: the grid has its events"};
    }
    for (std::size_t k = 0; k < s.streams.size(); ++k) {
        if (s.streams[k].grid && s.streams[k].scenario) {
            throw Fault{"/streams/" + std::to_string(k) + "/scenario",
                        "a station on a grid plays no scenario: the grid has its events"};
        }
    }
    // Gathered over all streams before any event is looked at, so an event may name a bus or an
    // area that stands in another stream.
    std::vector<std::string> names;
    std::optional<std::uint16_t> f0;
    for (const StationFile* stream : streams) {
        for (std::size_t k = 0; k < stream->pmus.size(); ++k) {
            const PmuDescription& pmu = stream->pmus[k];
            if (f0 && *f0 != pmu.nominalFreq) {
                throw Fault{"/grid", "every PMU of the grid must have one nominal frequency: " +
                                         std::to_string(*f0) + " Hz and " +
                                         std::to_string(pmu.nominalFreq) + " Hz are both used"};
            }
            f0 = pmu.nominalFreq;
            const scenario::GridBus bus =
                k < stream->grid->buses.size() ? stream->grid->buses[k] : scenario::GridBus{};
            // A bus without a name goes by its PMU's station name, which is also how a PMU with no
            // bus entry can be named in an event.
            names.push_back(bus.name.empty() ? pmu.station : bus.name);
            if (!bus.area.empty()) {
                names.push_back(bus.area);
            }
        }
    }
    // Any of the grids would do: a stream cannot state events and carries a copy of the top
    // level's. That is also why the paths below start at "/grid", whichever stream is first.
    const scenario::GridDescription& g = *streams.front()->grid;
    const auto known = [&](const std::string& name, const std::string& path) {
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            throw Fault{path, "\"" + name + "\" names no bus or area of the grid"};
        }
    };
    for (std::size_t k = 0; k < g.events.size(); ++k) {
        const std::string path = "/grid/events/" + std::to_string(k);
        for (std::size_t b = 0; b < g.events[k].buses.size(); ++b) {
            known(g.events[k].buses[b], path + "/buses/" + std::to_string(b));
        }
        for (std::size_t b = 0; b < g.events[k].shape.size(); ++b) {
            known(g.events[k].shape[b].bus, path + "/shape/" + std::to_string(b) + "/bus");
        }
    }
}

// A scenario file's name, relative to the station file's folder: a plain path
// below it (not absolute, no ".."), so that a station file handed over from
// elsewhere cannot name an arbitrary file of this machine.
bool PlainRelativePath(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) {
        return false;
    }
    std::size_t start = 0;
    // The loop takes the name apart at each slash; the last part ends at size(), which puts start
    // past the end and stops it. "a/../b" is refused at its second part, while "a..b" passes,
    // because only a part that is exactly ".." counts.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

StationScenario ReadScenario(const json& v, const std::string& path) {
    StationScenario read;
    // A name is checked for its form only and the file is not opened here, so that text can be
    // read without a folder; LoadStationFile opens it.
    if (v.is_string()) {
        read.file = v.get<std::string>();
        if (!PlainRelativePath(read.file)) {
            throw Fault{path,
                        "expected a scenario file's name relative to the station file's folder, "
                        "without \"..\""};
        }
        return read;
    }
    if (!v.is_object()) {
        throw Fault{path, "expected a scenario (an object) or the name of a scenario file"};
    }
    // Called only for its checks; the result is dropped, and the scenario is kept as JSON text for
    // later use.
    try {
        scenario::ReadScenarioJson(v, "", path);
    } catch (const scenario::ScenarioError& e) {
        // "<file name>: <path>: <what>", with no file name given.
        std::string text = e.what();
        // With an empty file name the text starts with ": ", which is cut off first. ":
        // /scenario/x: missing" then splits into the path "/scenario/x" and the reason "missing",
        // which fit a Fault like any other. Without a second colon the whole text becomes the
        // path.
        text.erase(0, std::min(text.size(), std::size_t{2}));
        const std::size_t colon = text.find(": ");
        throw Fault{text.substr(0, colon),
                    colon == std::string::npos ? std::string() : text.substr(colon + 2)};
    }
    read.document = v.dump();
    return read;
}

void ReadStreams(const json& root, const json& list, StationFile& s) {
    ArrayValue(list, "/streams");
    if (list.empty()) {
        throw Fault{"/streams", "expected at least one stream"};
    }
    // Maps each TCP port to the first stream that uses it, so that the error can name both.
    std::unordered_map<std::uint16_t, std::size_t> portOwners;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const std::string path = "/streams/" + std::to_string(k);
        Object o(list[k], path, &root);
        // Only a list written inside the stream is found here, since Inherited does not pass on
        // the file's own.
        if (o.Find("streams") != nullptr) {
            throw Fault{o.PathOf("streams"), "only at the top level of the file"};
        }
        StationFile stream;
        // Complete here means that rate and PMUs must be found, in the stream or, failing that, at
        // the top level.
        ReadStream(o, stream, true);
        // A stream's own scenario takes the place of the file's.
        if (const json* scenario = o.Find("scenario")) {
            stream.scenario = ReadScenario(*scenario, o.PathOf("scenario"));
        }
        std::string gridPath = "/grid";
        if (o.Owns("grid")) {
            gridPath = path + "/grid";
            // An empty system for a file without a grid at the top level. Passing it instead of
            // null keeps ReadGrid refusing "start", "signal" and "events" in a stream.
            static const scenario::GridDescription kNoSystem;
            stream.grid = ReadGrid(*o.Find("grid"), gridPath, s.grid ? &*s.grid : &kNoSystem);
        } else {
            stream.grid = s.grid;
        }
        if (stream.grid) {
            // Needs the stream's PMUs, rate and protocol as well as its grid, so it follows both
            // reads. A shared grid is checked anew for each stream, as a bus list can fit one and
            // be too long for another.
            CheckGridStream(*stream.grid, stream, gridPath, path);
        }
        o.RefuseOthers();
        // Two streams that both leave out "tcpPort" get the same port, from the top level or the
        // default 4712, and are refused here; in a list, each stream but one has to state its own.
        if (stream.tcpPort != 0) {
            const auto [owner, added] = portOwners.emplace(stream.tcpPort, k);
            if (!added) {
                throw Fault{path + "/tcpPort", "TCP port " + std::to_string(stream.tcpPort) +
                                                   " is also the port of /streams/" +
                                                   std::to_string(owner->second)};
            }
        }
        s.streams.push_back(std::move(stream));
    }
}

void ReadStation(const json& root, StationFile& s) {
    Object o(root, "");
    // Looked up before the rest, because its presence decides whether the top level must be a
    // whole stream or only holds defaults for the list.
    const json* streams = o.Find("streams");
    ReadStream(o, s, streams == nullptr);
    if (const json* scenario = o.Find("scenario")) {
        s.scenario = ReadScenario(*scenario, o.PathOf("scenario"));
    }
    if (const json* grid = o.Find("grid")) {
        // Must come before ReadStreams, which copies this grid, or its system, into each stream.
        s.grid = ReadGrid(*grid, "/grid", nullptr);
        // With a list there is no PMU set at this level to measure the grid against; ReadStreams
        // does it for each stream instead.
        if (streams == nullptr) {
            CheckGridStream(*s.grid, s, "/grid", "");
        }
    }
    if (streams != nullptr) {
        ReadStreams(root, *streams, s);
    }
    CheckGridFile(s);
    o.RefuseOthers();
}

// Written keys keep the order of the reference in docs/, not sorted.
using OrderedJson = nlohmann::ordered_json;

// The reverse of ReadFormat. All four words are written, so the text does not depend on the
// reader's default format.
OrderedJson FormatJson(std::uint16_t f) {
    return {{"phasors", (f & format::kPhasorFloat) ? "float" : "integer"},
            {"notation", (f & format::kPhasorPolar) ? "polar" : "rectangular"},
            {"analogs", (f & format::kAnalogFloat) ? "float" : "integer"},
            {"frequency", (f & format::kFreqFloat) ? "float" : "integer"}};
}

const char* ComponentWord(std::uint8_t c) {
    switch (c) {
        case component::kPhaseA:
            return "A";
        case component::kPhaseB:
            return "B";
        case component::kPhaseC:
            return "C";
        case component::kZeroSequence:
            return "zero";
        case component::kPositiveSequence:
            return "positive";
        default:
            return "negative";
    }
}

std::string GlobalIdText(const std::array<std::uint8_t, 16>& id) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < id.size(); ++i) {
        // Before bytes 4, 6, 8 and 10, that is in groups of 8, 4, 4, 4 and 12 digits. GlobalId
        // drops the hyphens when it reads the text.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';  // as a UUID is written
        }
        text += kHex[id[i] >> 4];
        text += kHex[id[i] & 0xF];
    }
    return text;
}

OrderedJson PmuJson(const PmuDescription& d, bool is2011) {
    OrderedJson pmu = {{"station", d.station},
                       {"idcode", d.idCode},
                       {"format", FormatJson(d.format)},
                       {"nominalFrequency", d.nominalFreq},
                       {"cfgcnt", d.cfgCnt}};
    OrderedJson phasors = OrderedJson::array();
    for (const PhasorDescription& p : d.phasors) {
        phasors.push_back({{"name", p.name},
                           {"kind", p.type == 1 ? "current" : "voltage"},
                           {"component", ComponentWord(p.component)},
                           {"scale", p.unit}});
    }
    pmu["phasors"] = std::move(phasors);
    OrderedJson analogs = OrderedJson::array();
    for (const AnalogDescription& a : d.analogs) {
        static constexpr const char* kKinds[] = {"point-on-wave", "rms", "peak"};
        // A kind beyond the table is written as "point-on-wave" rather than read past its end.
        analogs.push_back({{"name", a.name},
                           {"kind", kKinds[a.unit.kind < 3 ? a.unit.kind : 0]},
                           {"scale", a.unit.factor}});
    }
    pmu["analogs"] = std::move(analogs);
    OrderedJson digitals = OrderedJson::array();
    for (const DigitalDescription& w : d.digitals) {
        digitals.push_back(
            {{"names", w.names}, {"normal", w.unit.normal}, {"valid", w.unit.valid}});
    }
    pmu["digitals"] = std::move(digitals);
    pmu["globalId"] = GlobalIdText(d.gPmuId);
    // float to double is exact, and the double's shortest text reads back to it.
    for (const auto& [key, value] :
         {std::pair{"latitude", d.latitude}, std::pair{"longitude", d.longitude},
          std::pair{"elevation", d.elevation}}) {
        // JSON has no infinity, and the library would write null, which Number refuses; leaving
        // the field out gives infinity again on reading.
        if (std::isfinite(value)) {
            pmu[key] = static_cast<double>(value);
        }
    }
    pmu["serviceClass"] = std::string(1, d.serviceClass == 'P' ? 'P' : 'M');
    pmu["window"] = d.window;
    pmu["groupDelay"] = d.groupDelay;
    // Left out for 2005, because ReadPmu refuses these two fields there, whatever their value.
    if (is2011) {
        pmu["pmuTimeQuality"] = (d.stat & stat::kPmuTimeQualityMask) >> stat::kPmuTimeQualityShift;
        pmu["dataModified"] = (d.stat & stat::kDataModified) != 0;
    }
    return pmu;
}

OrderedJson StreamJson(const StationFile& s) {
    // The stream's fields are written out even where they equal the defaults, so a stream of a
    // list takes none of them from the top level when it is read back.
    const bool is2011 = s.version == frame::kVersion2011;
    OrderedJson root;
    root["protocol"] = is2011 ? 2011 : 2005;
    // DATA_RATE is signed: -N, one frame every N seconds, is written as such.
    root["rate"] = static_cast<std::int16_t>(s.dataRate);
    root["idcode"] = s.idCode;
    root["tcpPort"] = s.tcpPort;
    root["data"] = s.udp ? "udp" : "tcp";
    root["udpAddress"] = s.udpAddress;
    root["udpPort"] = s.udpPort;
    if (is2011) {
        root["leapSecond"] = {{"pending", (s.leapSecond & frame::leap::kPending) != 0},
                              {"occurred", (s.leapSecond & frame::leap::kOccurred) != 0},
                              {"delete", (s.leapSecond & frame::leap::kDelete) != 0}};
    }
    OrderedJson pmus = OrderedJson::array();
    for (const PmuDescription& d : s.pmus) {
        pmus.push_back(PmuJson(d, is2011));
    }
    // The top level of a list of streams may have no PMUs of its own.
    if (!s.pmus.empty()) {
        // An empty array would not do in place of the missing field, since ReadStream refuses a
        // list without PMUs.
        root["pmus"] = std::move(pmus);
    }
    return root;
}

OrderedJson ErrorJson(const scenario::StatedError& e) {
    OrderedJson out = {{"tvePercent", e.tvePercent}};
    switch (e.split) {
        case scenario::ErrorSplit::Magnitude:
            out["split"] = "magnitude";
            break;
        case scenario::ErrorSplit::Phase:
            out["split"] = "phase";
            break;
        case scenario::ErrorSplit::Vector:
            // Written as a bare number, which is how ReadStatedError tells this split from the two
            // named ones.
            out["split"] = e.splitDeg;
            break;
    }
    out["feHz"] = e.feHz;
    out["rfeHzS"] = e.rfeHzS;
    out["timeOffsetUs"] = e.timeOffsetUs;
    return out;
}

OrderedJson SignalJson(const scenario::GridSignal& s) {
    switch (s.kind) {
        case scenario::SignalKind::Steady:
            // A steady signal has two names in the file; an offset of exactly 0 makes it
            // "nominal", which takes no other field.
            if (s.offsetHz == 0.0) {
                return {{"kind", "nominal"}};
            }
            return {{"kind", "off-nominal"}, {"offsetHz", s.offsetHz}};
        case scenario::SignalKind::Modulation:
            return {{"kind", "modulation"}, {"fm", s.fm}, {"kx", s.kx}, {"ka", s.ka}};
        case scenario::SignalKind::Ramp:
            return {{"kind", "ramp"}, {"rate", s.rate}, {"from", s.from}, {"to", s.to}};
        case scenario::SignalKind::Step:
            return {{"kind", "step"}, {"at", s.at}, {"kx", s.kx}, {"ka", s.ka}};
    }
    return {};
}

OrderedJson GridEventJson(const scenario::GridEvent& e) {
    using scenario::GridEventKind;
    OrderedJson out;
    switch (e.kind) {
        case GridEventKind::FreqStep:
            out = {{"kind", "freq-step"}, {"at", e.at}, {"deltaHz", e.deltaHz}};
            break;
        case GridEventKind::FreqRamp:
            out = {{"kind", "freq-ramp"},
                   {"at", e.at},
                   {"rocofHzS", e.rocofHzS},
                   {"duration", e.duration}};
            break;
        case GridEventKind::Oscillation: {
            out = {{"kind", "oscillation"},
                   {"at", e.at},
                   {"modeHz", e.modeHz},
                   {"damping", e.damping}};
            OrderedJson shape = OrderedJson::array();
            for (const scenario::ModeShare& m : e.shape) {
                shape.push_back(
                    {{"bus", m.bus}, {"amplitudeDeg", m.amplitudeDeg}, {"phaseDeg", m.phaseDeg}});
            }
            out["shape"] = std::move(shape);
            break;
        }
        case GridEventKind::PhaseJump:
            out = {
                {"kind", "phase-jump"}, {"at", e.at}, {"buses", e.buses}, {"angleDeg", e.angleDeg}};
            break;
        case GridEventKind::Sag:
            out = {{"kind", "sag"},
                   {"at", e.at},
                   {"buses", e.buses},
                   {"depthPu", e.depthPu},
                   {"duration", e.duration}};
            break;
    }
    return out;
}

// A stream of a list writes only what is its own: buses and error.
OrderedJson ScenarioJson(const StationScenario& scenario) {
    // An empty file name means that the scenario was given in place, and its kept text is parsed
    // to become an object again. A named one is written back as the name alone.
    return scenario.file.empty() ? OrderedJson::parse(scenario.document)
                                 : OrderedJson(scenario.file);
}

OrderedJson GridJson(const scenario::GridDescription& g, bool system) {
    OrderedJson out = OrderedJson::object();
    // False for a stream of a list: ReadGrid would refuse these three fields there, so a file
    // written with them could not be read back.
    if (system) {
        if (g.start) {
            out["start"] = *g.start;
        }
        out["signal"] = SignalJson(g.signal);
        OrderedJson events = OrderedJson::array();
        for (const scenario::GridEvent& e : g.events) {
            events.push_back(GridEventJson(e));
        }
        out["events"] = std::move(events);
    }
    out["error"] = ErrorJson(g.error);
    OrderedJson buses = OrderedJson::array();
    for (const scenario::GridBus& b : g.buses) {
        OrderedJson bus = OrderedJson::object();
        if (!b.name.empty()) {
            bus["name"] = b.name;
        }
        if (!b.area.empty()) {
            bus["area"] = b.area;
        }
        bus["angleDeg"] = b.angleDeg;
        bus["voltage"] = b.voltage;
        bus["current"] = b.current;
        bus["currentAngleDeg"] = b.currentAngleDeg;
        bus["unbalance"] = b.unbalance;
        bus["unbalanceDeg"] = b.unbalanceDeg;
        // Written only if the bus has an error of its own, so that the others go on following the
        // grid's common error.
        if (b.error) {
            bus["error"] = ErrorJson(*b.error);
        }
        buses.push_back(std::move(bus));
    }
    out["buses"] = std::move(buses);
    return out;
}

}  // namespace

// The texts in the station must be valid UTF-8, since the library's dump throws on anything else.
std::string WriteStationFile(const StationFile& s) {
    OrderedJson root = StreamJson(s);
    if (s.scenario) {
        root["scenario"] = ScenarioJson(*s.scenario);
    }
    if (s.grid) {
        root["grid"] = GridJson(*s.grid, true);
    }
    if (!s.streams.empty()) {
        OrderedJson streams = OrderedJson::array();
        for (const StationFile& stream : s.streams) {
            streams.push_back(StreamJson(stream));
            if (stream.scenario) {
                streams.back()["scenario"] = ScenarioJson(*stream.scenario);
            }
            if (stream.grid) {
                // A grid that the stream had copied from the top level is written out too, with
                // its buses and error, and reads back to the same values.
                streams.back()["grid"] = GridJson(*stream.grid, false);
            }
        }
        root["streams"] = std::move(streams);
    }
    return root.dump(2) + "\n";
}

bool ReadStationFile(std::string_view text, StationFile& station, std::string& error) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception& e) {
        error = "not JSON: " + scenario::JsonErrorText(e);
        return false;
    }
    // Filled apart from the caller's object, so a fault halfway leaves that one as it was.
    StationFile read;
    try {
        ReadStation(root, read);
    } catch (const Fault& fault) {
        // Gives a text such as "/pmus/0/station: missing". The error text is written only on
        // failure and is left alone on success.
        error = fault.path + ": " + fault.what;
        return false;
    }
    station = std::move(read);
    return true;
}

bool LoadStationFile(const std::string& path, StationFile& station, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // Inserting a stream buffer that yields no characters sets the failure flag, so an empty file
    // is reported here as unreadable and does not reach the JSON parser.
    if (!in || !(text << in.rdbuf())) {
        error = "cannot read the station file " + path;
        return false;
    }
    StationFile read;
    if (!ReadStationFile(text.str(), read, error)) {
        error = path + ": " + error;
        return false;
    }
    // A scenario file that is named must be there and sound now, not only at Start.
    const auto named = [&](const std::optional<StationScenario>& scenario,
                           const std::string& jsonPath) {
        // A scenario given in place was checked by ReadScenario already, so only named files are
        // opened here.
        if (!scenario || scenario->file.empty()) {
            return true;
        }
        try {
            // Loaded only to see that it can be read; the result is dropped and the station keeps
            // the name.
            scenario::LoadScenarioFile(StationScenarioPath(path, *scenario));
        } catch (const scenario::ScenarioError& e) {
            error = path + ": " + jsonPath + ": " + e.what();
            return false;
        }
        return true;
    };
    if (!named(read.scenario, "/scenario")) {
        return false;
    }
    for (std::size_t k = 0; k < read.streams.size(); ++k) {
        if (!named(read.streams[k].scenario, "/streams/" + std::to_string(k) + "/scenario")) {
            return false;
        }
    }
    // Assigned last, so that a missing or faulty scenario file leaves the caller's station
    // unchanged too.
    station = std::move(read);
    return true;
}

std::string StationScenarioPath(const std::string& stationPath, const StationScenario& scenario) {
    // "st/a.json" with the scenario "s/x.json" gives "st/s/x.json". A station path without a
    // folder has an empty parent, so the scenario's name is then taken from the working directory.
    return (std::filesystem::path(stationPath).parent_path() / scenario.file).string();
}

}  // namespace orvane
