#include "xl/xlsx/xlsx_properties.h"

#include "xl/xlsx/xlsx_schema.h"

#include <pugixml.hpp>

#include <algorithm>
#include <sstream>

namespace xl {

using namespace xlsx;

namespace {

// The element's name without its namespace prefix ("vt:lpwstr" -> "lpwstr").
std::string_view localName(pugi::xml_node n)
{
    const std::string_view name = n.name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

} // namespace

TextProperties readCustomProperties(std::string_view xml)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size()))
        return {};
    TextProperties properties;
    for (pugi::xml_node p : doc.document_element().children()) {
        if (localName(p) != "property")
            continue;
        for (pugi::xml_node value : p.children()) {
            if (localName(value) == "lpwstr" || localName(value) == "lpstr" || localName(value) == "bstr")
                properties.emplace_back(p.attribute("name").as_string(), value.text().as_string());
        }
    }
    return properties;
}

std::string writeCustomProperties(std::string_view kept, const TextProperties &properties)
{
    pugi::xml_document doc;
    pugi::xml_node root;
    if (!kept.empty() && doc.load_buffer(kept.data(), kept.size(), pugi::parse_default | pugi::parse_declaration))
        root = doc.document_element();
    if (!root) {
        doc.reset();
        pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
        declaration.append_attribute("version") = "1.0";
        declaration.append_attribute("encoding") = "UTF-8";
        declaration.append_attribute("standalone") = "yes";
        root = doc.append_child("Properties");
        root.append_attribute("xmlns") = std::string(kNamespaceCustomProperties).c_str();
        root.append_attribute("xmlns:vt") = std::string(kNamespaceDocPropsVTypes).c_str();
    }
    // The value element's prefix as the part declares it.
    std::string vt;
    for (pugi::xml_attribute a : root.attributes()) {
        const std::string_view name = a.name();
        if (name.starts_with("xmlns:") && a.value() == kNamespaceDocPropsVTypes)
            vt = std::string(name.substr(6));
    }
    if (vt.empty()) {
        vt = "vt";
        root.remove_attribute("xmlns:vt");
        root.append_attribute("xmlns:vt") = std::string(kNamespaceDocPropsVTypes).c_str();
    }
    int nextId = 2; // 0 and 1 are the dictionary and the code page of the property set
    for (pugi::xml_node p = root.first_child(); p;) {
        const pugi::xml_node next = p.next_sibling();
        const std::string name = p.attribute("name").as_string();
        const bool replaced = std::any_of(properties.begin(), properties.end(),
                                          [&](const auto &property) { return property.first == name; });
        if (replaced)
            root.remove_child(p);
        else
            nextId = std::max(nextId, p.attribute("pid").as_int() + 1);
        p = next;
    }
    for (const auto &[name, value] : properties) {
        pugi::xml_node p = root.append_child("property");
        p.append_attribute("fmtid") = std::string(kUserDefinedPropertiesId).c_str();
        p.append_attribute("pid") = nextId++;
        p.append_attribute("name") = name.c_str();
        p.append_child((vt + ":lpwstr").c_str()).text() = value.c_str();
    }
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

} // namespace xl
