// Templates and parsed .x documents. A document owns every data object of one file, packed as its template
// lays it out, with the links between objects; the COM objects hand out views into it and keep it alive.
#pragma once

#include "xfile/lexer.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::xfile {

enum class Primitive : uint8_t
{
    None, // a member of template type
    Word,
    Dword,
    Float,
    Double,
    Char,
    Uchar,
    Sword,
    Sdword,
    String,
};

struct Template;

struct Dimension
{
    uint32_t fixed = 0;
    int member = -1; // index of the earlier member that holds the count, or -1 for a fixed size
};

struct Member
{
    std::string name;
    Primitive primitive = Primitive::None;
    std::shared_ptr<const Template> type; // for Primitive::None
    bool array = false;
    std::vector<Dimension> dimensions;
};

struct Template
{
    enum class Children : uint8_t
    {
        Closed,
        Open,
        Restricted,
    };
    std::string name;
    GUID guid{};
    std::vector<Member> members;
    Children children = Children::Closed;
    std::vector<std::string> allowed;
    int depth = 1; // nesting of template members, bounded so that packing cannot exhaust the stack
};

// Templates by name; a later declaration of a name replaces the earlier one for what follows.
class TemplateTable
{
public:
    const Template* Find(std::string_view name) const;
    std::shared_ptr<const Template> FindShared(std::string_view name) const;
    void Add(std::shared_ptr<const Template> t);
    size_t Size() const { return m_byName.size(); }
    std::vector<std::shared_ptr<const Template>> All() const;

private:
    std::map<std::string, std::shared_ptr<const Template>, std::less<>> m_byName;
};

struct DataNode;

struct ReferenceNode
{
    std::string name;
    GUID id{};
    DataNode* target = nullptr;
};

struct Child
{
    DataNode* data = nullptr;
    ReferenceNode* reference = nullptr;
};

struct DataNode
{
    std::shared_ptr<const Template> type;
    std::string name;
    GUID id{};
    std::vector<unsigned char> data;
    std::vector<uint32_t> memberOffsets;          // one per member of the template, then the end
    std::vector<std::unique_ptr<char[]>> strings; // what the packed string pointers point at
    std::vector<Child> children;
    HRESULT dataError = 0; // set when the object is well formed but its contents contradict themselves
};

struct Document
{
    std::vector<std::unique_ptr<DataNode>> nodes; // every data object, in file order (parents first)
    std::vector<std::unique_ptr<ReferenceNode>> references;
    std::vector<DataNode*> top; // the top-level data objects, header objects left out
    TemplateTable templates;    // keeps the templates the objects refer to alive

    DataNode* FindByName(std::string_view name) const;
    DataNode* FindById(const GUID& id) const;
};

// Nested data objects deeper than this are refused: the parsers recurse per level.
constexpr int kMaxObjectDepth = 256;
constexpr int kMaxTemplateDepth = 32;

// The built-in standard and skinning templates.
const TemplateTable& StandardTemplates();

// A template stream (text or binary); data objects in it are refused.
HRESULT ParseTemplateStream(const unsigned char* data, size_t size, TemplateTable& into);
// A whole file against the registered templates plus those it declares.
HRESULT ParseDocument(const unsigned char* data, size_t size, const TemplateTable& registered,
                      std::shared_ptr<Document>& out);

} // namespace platform::xfile
