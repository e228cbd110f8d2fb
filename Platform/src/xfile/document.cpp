/*
 * Turns a tokenized .x stream into templates and packed data objects, then links the objects'
 * references. ParseTemplateStream and ParseDocument both tokenize the bytes and run one Parser
 * over the tokens. The Parser registers each template as soon as it closes. For a document, it
 * also packs each data object's member values into a byte buffer in template order, recursing into
 * nested objects and recording references. ParseDocument then resolves every reference against the
 * document's nodes and checks animation keys. Both entry points declare into a copy of a table, so
 * a failed parse leaves the caller's table as it was.
 */
#include "xfile/document.h"

#include "kernel/log.h"
#include "platform/dxfile.h"
#include "xfile/standard_templates.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace platform::xfile {

namespace {

// Compares without ASCII case by raising each lowercase letter to uppercase. Every other byte must
// match exactly, including the high bytes of multibyte names, so "Mesh" equals "MESH" but not
// "Mesh ".
bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// Primitive types as the binary form's tokens or the text form's keywords.
Primitive PrimitiveOf(const TokenStream& ts, const Token& t)
{
    // Each binary primitive token maps straight to a primitive. Only a kName token falls through
    // to the keyword lookup below, and any other kind yields None.
    switch (t.kind)
    {
    case kWord:
        return Primitive::Word;
    case kDword:
        return Primitive::Dword;
    case kFloat:
        return Primitive::Float;
    case kDouble:
        return Primitive::Double;
    case kChar:
        return Primitive::Char;
    case kUchar:
        return Primitive::Uchar;
    case kSword:
        return Primitive::Sword;
    case kSdword:
        return Primitive::Sdword;
    case kLpstr:
    case kUnicode:
    case kCstring:
        return Primitive::String;
    case kName:
        break;
    default:
        return Primitive::None;
    }
    // BYTE is another spelling of UCHAR, and all four string spellings pack the same way. A name
    // not listed, such as a template name, yields None, and the caller then looks it up as a
    // template.
    static constexpr struct
    {
        const char* word;
        Primitive primitive;
    } kWords[] = {
        {"WORD", Primitive::Word},      {"DWORD", Primitive::Dword},  {"FLOAT", Primitive::Float},
        {"DOUBLE", Primitive::Double},  {"CHAR", Primitive::Char},    {"UCHAR", Primitive::Uchar},
        {"BYTE", Primitive::Uchar},     {"SWORD", Primitive::Sword},  {"SDWORD", Primitive::Sdword},
        {"STRING", Primitive::String},  {"LPSTR", Primitive::String}, {"CSTRING", Primitive::String},
        {"UNICODE", Primitive::String},
    };
    const std::string_view text = ts.Text(t);
    for (const auto& w : kWords)
        if (EqualNoCase(text, w.word))
            return w.primitive;
    return Primitive::None;
}

// The only kinds an array may take its size from are the whole-number kinds, whose PackValue call
// stores the value into the member's count slot. FLOAT, DOUBLE and STRING members never set that
// slot.
bool IsIntegerPrimitive(Primitive p)
{
    return p == Primitive::Word || p == Primitive::Dword || p == Primitive::Char || p == Primitive::Uchar ||
           p == Primitive::Sword || p == Primitive::Sdword;
}

// Walks the token stream once with a single cursor, m_pos. Each parse or pack method starts on the
// token it needs and leaves the cursor just past what it consumed. Templates enter m_templates
// when they close, so later templates and objects can use them. Data objects go into m_doc, which
// is null when only templates are allowed.
class Parser
{
public:
    Parser(const TokenStream& ts, TemplateTable& templates) : m_ts(ts), m_templates(templates) {}

    HRESULT ParseStream(Document* doc)
    {
        m_doc = doc;
        // Commas and semicolons between top-level items are skipped. Anything other than a
        // template or a name is refused.
        while (m_pos < m_ts.tokens.size())
        {
            const Token& t = m_ts.tokens[m_pos];
            HRESULT hr;
            if (t.kind == kComma || t.kind == kSemicolon)
            {
                ++m_pos;
                continue;
            }
            if (IsTemplateKeyword(t))
                hr = ParseTemplate();
            else if (t.kind == kName)
            {
                if (!doc)
                {
                    LogError("DirectX file: a template stream holds the data object \"%.*s\"",
                             static_cast<int>(t.length), m_ts.pool.data() + t.offset);
                    return DXFILEERR_BADVALUE;
                }
                DataNode* node = nullptr;
                hr = ParseObject(1, &node);
                // node is only read after ParseObject succeeded, and every success path sets it.
                // Header objects stay in nodes but are kept out of top.
                if (SUCCEEDED(hr) && !IsEqualGUID(node->type->guid, TID_D3DRMHeader))
                    doc->top.push_back(node);
            }
            else
            {
                LogError("DirectX file: unexpected token %u at the top level", t.kind);
                return DXFILEERR_PARSEERROR;
            }
            if (FAILED(hr))
                return hr;
        }
        return DXFILE_OK;
    }

private:
    bool IsTemplateKeyword(const Token& t) const
    {
        // The text lexer never produces keyword tokens, so there template and array arrive as
        // plain names and are matched here with case.
        return t.kind == kTemplate || (t.kind == kName && m_ts.Text(t) == "template");
    }
    bool IsArrayKeyword(const Token& t) const
    {
        return t.kind == kArray || (t.kind == kName && m_ts.Text(t) == "array");
    }

    bool At(uint8_t kind) const { return m_pos < m_ts.tokens.size() && m_ts.tokens[m_pos].kind == kind; }
    bool Accept(uint8_t kind)
    {
        if (!At(kind))
            return false;
        ++m_pos;
        return true;
    }
    // Consumes the token when it matches. Otherwise it logs whether the file ended or which kind
    // was found, and fails without moving the cursor.
    HRESULT Expect(uint8_t kind, const char* what)
    {
        if (Accept(kind))
            return DXFILE_OK;
        if (m_pos >= m_ts.tokens.size())
            LogError("DirectX file: the file ends where %s was expected", what);
        else
            LogError("DirectX file: %s expected, token %u found", what, m_ts.tokens[m_pos].kind);
        return DXFILEERR_PARSEERROR;
    }
    // The caller must already know a token is at the cursor; the cursor moves past it.
    std::string TakeName() { return std::string(m_ts.Text(m_ts.tokens[m_pos++])); }
    void SkipSeparators()
    {
        while (At(kComma) || At(kSemicolon))
            ++m_pos;
    }
    // Tokens not yet consumed. PackBody uses this as an upper bound on how many values an array
    // can still have.
    size_t Remaining() const { return m_ts.tokens.size() - m_pos; }

    // Expects the cursor on the template keyword, then reads the name, '{', an optional GUID, and
    // members and restrictions until '}'. The template is registered only when it closes, so a
    // member naming this template's own name finds only an earlier declaration, if any.
    HRESULT ParseTemplate()
    {
        ++m_pos;
        if (!At(kName))
            return Expect(kName, "a template name");
        auto t = std::make_shared<Template>();
        t->name = TakeName();
        HRESULT hr = Expect(kOBrace, "'{' after the template name");
        if (FAILED(hr))
            return hr;
        // A GUID token's offset is its index into the stream's guids list, not a byte position.
        if (At(kGuid))
            t->guid = m_ts.guids[m_ts.tokens[m_pos++].offset];
        for (;;)
        {
            if (Accept(kCBrace))
                break;
            if (Accept(kSemicolon))
                continue;
            if (At(kOBracket))
            {
                hr = ParseRestriction(*t);
                if (FAILED(hr))
                    return hr;
                continue;
            }
            // Running out of tokens before '}' is reported through Expect, giving the same message
            // form as other missing tokens.
            if (m_pos >= m_ts.tokens.size())
                return Expect(kCBrace, "'}' closing the template");
            hr = ParseMember(*t);
            if (FAILED(hr))
                return hr;
        }
        // A name declared again replaces the earlier template in the table. Members already bound
        // to the old one keep it through their shared pointer.
        m_templates.Add(std::move(t));
        return DXFILE_OK;
    }

    // Expects the cursor on '['. A run of kDot tokens, which the text lexer makes from "...",
    // opens the template to any child. Otherwise the listed names, with optional commas and each
    // with an optional GUID, restrict it. Those GUIDs are skipped, so only the names are kept.
    HRESULT ParseRestriction(Template& t)
    {
        ++m_pos;
        if (At(kDot))
        {
            while (Accept(kDot))
            {}
            t.children = Template::Children::Open;
            return Expect(kCBracket, "']' after '...'");
        }
        t.children = Template::Children::Restricted;
        for (;;)
        {
            if (Accept(kCBracket))
                return DXFILE_OK;
            if (Accept(kComma))
                continue;
            if (At(kName))
            {
                t.allowed.push_back(TakeName());
                Accept(kGuid);
                continue;
            }
            return Expect(kCBracket, "a template name or ']' in a restriction");
        }
    }

    // Reads an optional array keyword, the type, an optional name, the dimensions and ';'. A
    // template-typed member binds the table's current template of that name and raises this
    // template's depth to one more than that template's depth. For example, a member of a depth-3
    // template makes this one depth 4, and a depth past kMaxTemplateDepth is refused.
    HRESULT ParseMember(Template& t)
    {
        Member m;
        if (IsArrayKeyword(m_ts.tokens[m_pos]))
        {
            m.array = true;
            ++m_pos;
        }
        if (m_pos >= m_ts.tokens.size())
            return Expect(kName, "a member type");
        const Token& typeToken = m_ts.tokens[m_pos];
        m.primitive = PrimitiveOf(m_ts, typeToken);
        if (m.primitive == Primitive::None)
        {
            if (typeToken.kind != kName)
                return Expect(kName, "a member type");
            m.type = m_templates.FindShared(m_ts.Text(typeToken));
            if (!m.type)
            {
                LogError("DirectX file: template \"%s\" uses the unknown type \"%.*s\"", t.name.c_str(),
                         static_cast<int>(typeToken.length), m_ts.pool.data() + typeToken.offset);
                return DXFILEERR_NOTEMPLATE;
            }
            if (m.type->depth + 1 > kMaxTemplateDepth)
            {
                LogError("DirectX file: template \"%s\" nests templates too deeply", t.name.c_str());
                return DXFILEERR_BADVALUE;
            }
            if (m.type->depth + 1 > t.depth)
                t.depth = m.type->depth + 1;
        }
        ++m_pos;
        // The member name is optional. An unnamed member can never be found as an array size.
        if (At(kName))
            m.name = TakeName();
        if (m.array)
        {
            if (!At(kOBracket))
                return Expect(kOBracket, "'[' after an array member");
            // Each bracket adds one dimension, so "array FLOAT m[4][4]" yields two fixed
            // dimensions and packs 16 values.
            while (Accept(kOBracket))
            {
                Dimension d;
                if (At(kInt))
                {
                    const int64_t v = m_ts.tokens[m_pos++].value.i;
                    // A fixed size must fit the 32-bit field, so negative or larger literals are
                    // refused.
                    if (v < 0 || v > 0xFFFFFFFFLL)
                    {
                        LogError("DirectX file: array size %lld in template \"%s\"",
                                 static_cast<long long>(v), t.name.c_str());
                        return DXFILEERR_BADARRAYSIZE;
                    }
                    d.fixed = static_cast<uint32_t>(v);
                }
                else if (At(kName))
                {
                    const std::string ref = TakeName();
                    // Only earlier members are visible here, since this member is not pushed yet.
                    // If two earlier members share the name, the loop keeps the later one.
                    for (size_t k = 0; k < t.members.size(); ++k)
                        if (t.members[k].name == ref && !t.members[k].array &&
                            IsIntegerPrimitive(t.members[k].primitive))
                            d.member = static_cast<int>(k);
                    if (d.member < 0)
                    {
                        LogError(
                            "DirectX file: array size \"%s\" in template \"%s\" is no earlier integer member",
                            ref.c_str(), t.name.c_str());
                        return DXFILEERR_BADARRAYSIZE;
                    }
                }
                else
                    return Expect(kInt, "an array size");
                m.dimensions.push_back(d);
                HRESULT hr = Expect(kCBracket, "']' after an array size");
                if (FAILED(hr))
                    return hr;
            }
        }
        t.members.push_back(std::move(m));
        return Expect(kSemicolon, "';' after a member");
    }

    // --- data objects ---

    const Template* FindTemplate(std::string_view name) const { return m_templates.Find(name); }

    // Expects the cursor on the template name; depth is 1 at the top level and bounds the
    // recursion. The node is added to the document before its body is read, so a parent always
    // precedes its children in nodes. After the packed values come nested objects and references
    // in any mix until '}'.
    HRESULT ParseObject(int depth, DataNode** out)
    {
        if (depth > kMaxObjectDepth)
        {
            LogError("DirectX file: data objects nest deeper than %d levels", kMaxObjectDepth);
            return DXFILEERR_BADFILE;
        }
        const Token& typeToken = m_ts.tokens[m_pos++];
        auto type = m_templates.FindShared(m_ts.Text(typeToken));
        if (!type)
        {
            LogError("DirectX file: data object of the unknown template \"%.*s\"",
                     static_cast<int>(typeToken.length), m_ts.pool.data() + typeToken.offset);
            return DXFILEERR_NOTEMPLATE;
        }
        auto owned = std::make_unique<DataNode>();
        DataNode* node = owned.get();
        // Ownership passes to the document at once. Any later failure fails the whole parse, and
        // ParseDocument then never hands the document out.
        m_doc->nodes.push_back(std::move(owned));
        node->type = type;
        if (At(kName))
            node->name = TakeName();
        HRESULT hr = Expect(kOBrace, "'{' opening a data object");
        if (FAILED(hr))
            return hr;
        if (At(kGuid))
            node->id = m_ts.guids[m_ts.tokens[m_pos++].offset];
        // Room for one offset per template member plus the end offset pushed after packing.
        node->memberOffsets.reserve(type->members.size() + 1);
        hr = PackBody(*type, *node, true);
        if (FAILED(hr))
            return hr;
        // The end offset lets a reader take each member's size as the gap to the next offset.
        node->memberOffsets.push_back(static_cast<uint32_t>(node->data.size()));
        for (;;)
        {
            SkipSeparators();
            if (Accept(kCBrace))
                break;
            if (At(kName))
            {
                DataNode* child = nullptr;
                hr = ParseObject(depth + 1, &child);
                if (FAILED(hr))
                    return hr;
                node->children.push_back(Child{child, nullptr});
                continue;
            }
            // A brace after the values opens a reference written as "{ name }", "{ <guid> }" or
            // both. ParseDocument fills in its target once every object is known.
            if (Accept(kOBrace))
            {
                auto reference = std::make_unique<ReferenceNode>();
                bool named = false, identified = false;
                if (At(kName))
                {
                    reference->name = TakeName();
                    named = true;
                }
                if (At(kGuid))
                {
                    reference->id = m_ts.guids[m_ts.tokens[m_pos++].offset];
                    identified = true;
                }
                if (!named && !identified)
                {
                    LogError("DirectX file: a reference in \"%s\" names no object", node->name.c_str());
                    return DXFILEERR_BADDATAREFERENCE;
                }
                hr = Expect(kCBrace, "'}' closing a reference");
                if (FAILED(hr))
                    return hr;
                node->children.push_back(Child{nullptr, reference.get()});
                m_doc->references.push_back(std::move(reference));
                continue;
            }
            // Any other token means the body has values its template does not account for.
            if (m_pos >= m_ts.tokens.size())
            {
                LogError("DirectX file: the file ends inside the data object \"%s\" (%s)", node->name.c_str(),
                         type->name.c_str());
                return DXFILEERR_BADFILE;
            }
            LogError("DirectX file: data object \"%s\" (%s) holds more values than its template, token %u",
                     node->name.c_str(), type->name.c_str(), m_ts.tokens[m_pos].kind);
            return DXFILEERR_PARSEERROR;
        }
        *out = node;
        return DXFILE_OK;
    }

    // Least number of value tokens one element of the member's type takes, for checking counts against what
    // is left of the file before anything is stored.
    static uint64_t LeastTokens(const Member& m)
    {
        // Every primitive value, strings included, takes exactly one token.
        if (m.primitive != Primitive::None)
            return 1;
        uint64_t sum = 0;
        for (const Member& inner : m.type->members)
        {
            uint64_t n = LeastTokens(inner);
            // An array sized by another member has an unknown count here and counts zero. Fixed
            // sizes multiply, and jump to 2^41 once the product would pass 2^40. Example: "array
            // Vector v[4]", with Vector holding three FLOAT members, counts 4 * 3 = 12.
            if (inner.array)
                for (const Dimension& d : inner.dimensions)
                    n = d.member >= 0 ? 0
                                      : (d.fixed && n > (uint64_t(1) << 40) / d.fixed ? uint64_t(1) << 41
                                                                                      : n * d.fixed);
            sum += n;
            // Returning once the sum passes 2^40 keeps further additions from overflowing. The
            // caller only compares the result against the tokens left.
            if (sum > (uint64_t(1) << 40))
                return sum;
        }
        // An element with no counted tokens still reports 1, so an array of empty elements cannot
        // pass the caller's check for free.
        return sum ? sum : 1;
    }

    // Appends one element of t to node.data, in member order with no padding. Nested template
    // members recurse with top false, so only the object's own members get offsets. values[i]
    // holds the last integer packed for member i of this element, which later dimensions read.
    HRESULT PackBody(const Template& t, DataNode& node, bool top)
    {
        // Counts of the members read so far; on the stack for the usual small templates (one per face).
        uint64_t local[16] = {};
        std::vector<uint64_t> heap;
        uint64_t* values = local;
        if (t.members.size() > std::size(local))
        {
            heap.assign(t.members.size(), 0);
            values = heap.data();
        }
        for (size_t i = 0; i < t.members.size(); ++i)
        {
            const Member& m = t.members[i];
            if (top)
                node.memberOffsets.push_back(static_cast<uint32_t>(node.data.size()));
            uint64_t count = 1;
            if (m.array)
            {
                // Before anything is packed, count times least must fit in the tokens left.
                // Comparing count first and then dividing keeps the product from overflowing.
                // Example: count 10, 25 tokens left and 3 tokens per element give 25 / 10 = 2 < 3,
                // so the array is refused.
                const uint64_t least = m.primitive != Primitive::None ? 1 : LeastTokens(m);
                for (const Dimension& d : m.dimensions)
                {
                    // A member-sized dimension reads this element's own values array. In a nested
                    // template, that is the nested call's array, not the outer one.
                    const uint64_t n = d.member >= 0 ? values[static_cast<size_t>(d.member)] : d.fixed;
                    count *= n;
                    if (count && (count > Remaining() || least > Remaining() / count))
                    {
                        LogError(
                            "DirectX file: array \"%s\" of %llu items in \"%s\" (%s) is larger than the data "
                            "left",
                            m.name.c_str(), static_cast<unsigned long long>(count), node.name.c_str(),
                            node.type->name.c_str());
                        return DXFILEERR_BADARRAYSIZE;
                    }
                }
            }
            // A zero count packs nothing and leaves the cursor where it was.
            for (uint64_t k = 0; k < count; ++k)
            {
                HRESULT hr;
                if (m.primitive == Primitive::None)
                    hr = PackBody(*m.type, node, false);
                else
                    hr = PackValue(m.primitive, node, &values[i]);
                if (FAILED(hr))
                    return hr;
            }
            // Keeps the buffer within what the 32-bit memberOffsets entries can record.
            if (node.data.size() > 0xFFFFFFF0u)
            {
                LogError("DirectX file: data object \"%s\" is too large", node.name.c_str());
                return DXFILEERR_BADFILE;
            }
        }
        return DXFILE_OK;
    }

    // Writes the low bytes of v least significant first, so the packed layout is little-endian on
    // any host.
    void Put(DataNode& node, uint64_t v, int bytes)
    {
        const size_t at = node.data.size();
        node.data.resize(at + static_cast<size_t>(bytes));
        unsigned char* p = node.data.data() + at;
        for (int b = 0; b < bytes; ++b)
            p[b] = static_cast<unsigned char>(v >> (8 * b));
    }

    // Consumes one value token, skipping separators before it, and appends the value's packed
    // form. Integer primitives also write the stored value through integer, for later array sizes.
    HRESULT PackValue(Primitive p, DataNode& node, uint64_t* integer)
    {
        SkipSeparators();
        if (m_pos >= m_ts.tokens.size())
        {
            LogError("DirectX file: the file ends inside the data object \"%s\" (%s)", node.name.c_str(),
                     node.type->name.c_str());
            return DXFILEERR_BADFILE;
        }
        const Token& t = m_ts.tokens[m_pos];
        if (p == Primitive::String)
        {
            if (t.kind != kString)
                return ValueError(node, "a string");
            ++m_pos;
            // Each string gets its own zero-terminated heap copy, owned by node.strings. A
            // unique_ptr's buffer does not move when that vector grows, so the pointer copied into
            // data below stays valid for the node's lifetime.
            auto copy = std::make_unique<char[]>(t.length + 1u);
            std::memcpy(copy.get(), m_ts.pool.data() + t.offset, t.length);
            copy[t.length] = 0;
            const char* pointer = copy.get();
            node.strings.push_back(std::move(copy));
            const size_t at = node.data.size();
            node.data.resize(at + sizeof pointer);
            std::memcpy(node.data.data() + at, &pointer, sizeof pointer);
            return DXFILE_OK;
        }
        if (t.kind != kInt && t.kind != kReal)
            return ValueError(node, "a number");
        ++m_pos;
        if (p == Primitive::Float || p == Primitive::Double)
        {
            // An integer token is also taken for FLOAT and DOUBLE members, converted through
            // double.
            const double d = t.kind == kInt ? static_cast<double>(t.value.i) : t.value.f;
            if (p == Primitive::Float)
            {
                const float f = static_cast<float>(d);
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                Put(node, bits, 4);
            }
            else
            {
                uint64_t bits;
                std::memcpy(&bits, &d, 8);
                Put(node, bits, 8);
            }
            return DXFILE_OK;
        }
        int64_t v;
        // A real token is taken for an integer member only when it is a whole number from -2^31 to
        // 2^32-1. So 3.0 packs as 3, while 3.5 or 1e12 is refused.
        if (t.kind == kInt)
            v = t.value.i;
        else if (std::isfinite(t.value.f) && std::trunc(t.value.f) == t.value.f &&
                 t.value.f >= -2147483648.0 && t.value.f <= 4294967295.0)
            v = static_cast<int64_t>(t.value.f);
        else
            return ValueError(node, "an integer");
        // CHAR and UCHAR take one byte, WORD and SWORD two, and DWORD and SDWORD four.
        const int bytes = (p == Primitive::Char || p == Primitive::Uchar)   ? 1
                          : (p == Primitive::Word || p == Primitive::Sword) ? 2
                                                                            : 4;
        // Signed and unsigned kinds pack alike: the value is cut to its width. For example, -1 as
        // a WORD stores 0xFFFF, and 300 as a UCHAR stores 44. That masked value is also what array
        // sizes see.
        const uint64_t stored =
            static_cast<uint64_t>(v) & (bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1);
        Put(node, stored, bytes);
        *integer = stored;
        return DXFILE_OK;
    }

    // Only reached with the cursor on a token, because PackValue checks for the end of the stream
    // first.
    HRESULT ValueError(const DataNode& node, const char* what)
    {
        LogError("DirectX file: %s expected in the data object \"%s\" (%s), token %u found", what,
                 node.name.c_str(), node.type->name.c_str(), m_ts.tokens[m_pos].kind);
        return DXFILEERR_PARSEERROR;
    }

    const TokenStream& m_ts;
    TemplateTable& m_templates;
    Document* m_doc = nullptr;
    size_t m_pos = 0;
};

// Key types and the values each key of that type carries; a key that says otherwise would send a reader
// that trusts the type past the object's data.
void CheckAnimationKey(DataNode& node)
{
    // Reads the packed data as little-endian DWORDs: the key type, the key count, then for each
    // key two DWORDs followed by as many four-byte values as the second of them says.
    const std::vector<unsigned char>& d = node.data;
    auto read = [&](size_t at) {
        return static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8 |
               static_cast<uint32_t>(d[at + 2]) << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
    };
    // Fewer than eight bytes cannot hold the type and the count. Every error here marks the node
    // through dataError and leaves the parse successful.
    if (d.size() < 8)
    {
        node.dataError = DXFILEERR_BADARRAYSIZE;
        LogError("DirectX file: animation key \"%s\" is too short", node.name.c_str());
        return;
    }
    const uint32_t type = read(0);
    const uint32_t keys = read(4);
    uint32_t expected = 0;
    // Key type 0 needs 4 values per key, types 1 and 2 need 3, and type 4 needs 16. Any other type
    // only has its counts checked against the bytes present.
    switch (type)
    {
    case 0:
        expected = 4;
        break;
    case 1:
    case 2:
        expected = 3;
        break;
    case 4:
        expected = 16;
        break;
    default:
        break;
    }
    size_t at = 8;
    for (uint32_t k = 0; k < keys; ++k)
    {
        // The loop stops when fewer than eight bytes remain for the next key's two DWORDs.
        if (d.size() - at < 8)
            break;
        const uint32_t values = read(at + 4);
        // Dividing the bytes left by four, instead of multiplying values by four, keeps a huge
        // count from overflowing.
        if ((expected && values != expected) || values > (d.size() - at - 8) / 4)
        {
            node.dataError = DXFILEERR_BADARRAYSIZE;
            LogError("DirectX file: animation key \"%s\": key %u holds %u values, key type %u needs %u",
                     node.name.c_str(), k, values, type, expected);
            return;
        }
        at += 8 + size_t(values) * 4;
    }
    // Bytes left after the last key counted also mark the node.
    if (at != d.size())
    {
        node.dataError = DXFILEERR_BADARRAYSIZE;
        LogError("DirectX file: animation key \"%s\" does not hold its %u keys as laid out",
                 node.name.c_str(), keys);
    }
}

} // namespace

// The pointer stays valid only while this table, or another holder of the shared template, keeps
// it alive.
const Template* TemplateTable::Find(std::string_view name) const
{
    auto shared = FindShared(name);
    return shared.get();
}

// Tries an exact match first, then scans in the map's sorted key order for the first name equal
// without ASCII case. For example, with "mesh" and "MESH" both declared, a lookup of "Mesh" gets
// "MESH", because uppercase bytes sort first.
std::shared_ptr<const Template> TemplateTable::FindShared(std::string_view name) const
{
    auto it = m_byName.find(name);
    if (it != m_byName.end())
        return it->second;
    for (const auto& [key, t] : m_byName)
        if (EqualNoCase(key, name))
            return t;
    return nullptr;
}

// Replaces only a template of exactly the same name. Names differing only in case are kept side by
// side.
void TemplateTable::Add(std::shared_ptr<const Template> t)
{
    m_byName[t->name] = std::move(t);
}

// The templates come out in the map's name order.
std::vector<std::shared_ptr<const Template>> TemplateTable::All() const
{
    std::vector<std::shared_ptr<const Template>> all;
    for (const auto& [key, t] : m_byName)
        all.push_back(t);
    return all;
}

// Returns the first node in file order whose name matches exactly, with case.
DataNode* Document::FindByName(std::string_view name) const
{
    for (const auto& node : nodes)
        if (node->name == name)
            return node.get();
    return nullptr;
}

DataNode* Document::FindById(const GUID& id) const
{
    for (const auto& node : nodes)
        if (IsEqualGUID(node->id, id))
            return node.get();
    return nullptr;
}

// Parsed once on first use; a function-local static is initialized once, even across threads. On
// failure the error is logged, and the table stays empty because ParseTemplateStream only commits
// on success.
const TemplateTable& StandardTemplates()
{
    static const TemplateTable table = [] {
        TemplateTable t;
        const auto* text = reinterpret_cast<const unsigned char*>(kStandardTemplates);
        // The length excludes the final terminator byte that sizeof counts.
        if (FAILED(ParseTemplateStream(text, sizeof kStandardTemplates - 1, t)))
            LogError("DirectX file: the built-in templates do not parse");
        return t;
    }();
    return table;
}

HRESULT ParseTemplateStream(const unsigned char* data, size_t size, TemplateTable& into)
{
    TokenStream ts;
    HRESULT hr = Tokenize(data, size, ts);
    if (FAILED(hr))
        return hr;
    // Declared into a copy, so that a stream refused half-way registers nothing.
    TemplateTable copy = into;
    Parser parser(ts, copy);
    // A null document makes the Parser refuse any data object in the stream.
    hr = parser.ParseStream(nullptr);
    if (FAILED(hr))
        return hr;
    into = std::move(copy);
    return DXFILE_OK;
}

HRESULT ParseDocument(const unsigned char* data, size_t size, const TemplateTable& registered,
                      std::shared_ptr<Document>& out)
{
    TokenStream ts;
    HRESULT hr = Tokenize(data, size, ts);
    if (FAILED(hr))
        return hr;
    auto doc = std::make_shared<Document>();
    // The document's table starts as a copy of registered. Templates the file declares stay local
    // to this document and live as long as it does.
    doc->templates = registered;
    Parser parser(ts, doc->templates);
    hr = parser.ParseStream(doc.get());
    if (FAILED(hr))
        return hr;

    // References name their target by name, by id or by both; the first object in file order that matches.
    auto idKey = [](const GUID& id) { return std::string(reinterpret_cast<const char*>(&id), sizeof id); };
    // byName views the node names in place. The nodes are owned by doc and not renamed during this
    // lookup, so the views stay valid.
    std::unordered_map<std::string_view, DataNode*> byName;
    std::unordered_map<std::string, DataNode*> byId, byIdAndName;
    // emplace leaves an existing entry in place, so each key keeps the first object in file order.
    // Names are indexed only when present, and ids only when set.
    for (const auto& node : doc->nodes)
    {
        if (!node->name.empty())
            byName.emplace(node->name, node.get());
        if (!IsEqualGUID(node->id, GUID_NULL))
        {
            byId.emplace(idKey(node->id), node.get());
            // byIdAndName joins the id bytes and the name, so a reference carrying both must match
            // an object with that exact pair.
            byIdAndName.emplace(idKey(node->id) + node->name, node.get());
        }
    }
    for (const auto& r : doc->references)
    {
        // A reference without an id looks up by name, one without a name by id, and one with both
        // by the pair. An unmatched reference keeps a null target.
        if (IsEqualGUID(r->id, GUID_NULL))
        {
            auto it = byName.find(r->name);
            r->target = it == byName.end() ? nullptr : it->second;
        }
        else if (r->name.empty())
        {
            auto it = byId.find(idKey(r->id));
            r->target = it == byId.end() ? nullptr : it->second;
        }
        else
        {
            auto it = byIdAndName.find(idKey(r->id) + r->name);
            r->target = it == byIdAndName.end() ? nullptr : it->second;
        }
    }
    // Animation keys are checked only after linking. A failed check marks that node and does not
    // fail the parse.
    for (const auto& node : doc->nodes)
        if (IsEqualGUID(node->type->guid, TID_D3DRMAnimationKey))
            CheckAnimationKey(*node);
    out = std::move(doc);
    return DXFILE_OK;
}

} // namespace platform::xfile
