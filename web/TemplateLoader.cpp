/*
 * Maps the page parameter to a template file and its image variables: findPage looks the name up
 * in a fixed table, the table's key names the file in the configuration, and the loaded template
 * gets one images_uri_ variable for each image word of that page.
 */
#include "web/TemplateLoader.h"

#include <initializer_list>
#include <string_view>

#include "startup/ConfigStore.h"
#include "startup/Exception/Exceptions.h"
#include "startup/VIVerezidLog.h"

namespace Main {
namespace {

struct PageEntry {
  const char* page;
  const char* templateKey;
  std::initializer_list<const char*> images;  // last words of images_uri_<x> and images.URI.<x>
};

const PageEntry* findPage(std::string_view page) {
  static const PageEntry pages[] = {
      {HTMLParameter::defaultPage, "HTML::Template.default.filename", {}},
      {HTMLParameter::mainPage, "HTML::Template.main.filename", {}},
      {HTMLParameter::toolbarPage, "HTML::Template.toolbar.filename", {"toolbar", "shared"}},
      {HTMLParameter::toolbarNopPage, "HTML::Template.toolbar.nop.filename", {}},
      {HTMLParameter::menuPage, "HTML::Template.menu.filename", {"tree", "menu"}},
      {HTMLParameter::menuDataPage, "HTML::Template.menudata.filename", {}},
      {HTMLParameter::bodyPage,
       "HTML::Template.body.filename",
       {"shared", "buttons", "users", "sessions", "config", "stats"}},
  };
  // A linear scan of the seven entries; a nullptr result sends the caller to its logged error.
  for (const PageEntry& entry : pages)
    if (page == entry.page) return &entry;
  return nullptr;
}

}  // namespace

Web::PageTemplate HTMLTemplateLoad(const std::optional<std::string>& page) {
  const std::string name = page.value_or(HTMLParameter::defaultPage);
  const PageEntry* entry = findPage(name);
  if (!entry) {
    std::string text = "unknown http page parameter: " + name;
    VIVerezidLog::log(text, "ERROR");
    throw Exception::Error(text);
  }
  const std::string& file = CONFIG.get(entry->templateKey);
  // An empty configured name fails here, naming the page and the key, instead of as a lookup of an
  // empty file name.
  if (file.empty())
    throw Exception::Error("cannot open template file: no file is configured for page '" + name + "' (" +
                           entry->templateKey + ")");

  Web::PageTemplate tmpl(Web::TemplateFile::load(file, {CONFIG.get("TemplatePath")}));
  // For the toolbar page this sets images_uri_toolbar from images.URI.toolbar and
  // images_uri_shared from images.URI.shared.
  for (const char* image : entry->images)
    tmpl.set(std::string("images_uri_") + image, CONFIG.get(std::string("images.URI.") + image));
  return tmpl;
}

}  // namespace Main
