#pragma once
// The response of a CGI request, kept in memory until the request's
// records are written back, so that the page that goes out tells what was
// stored: a failed write-back replaces it with the error page.
#include <cstdio>
#include <string_view>

namespace Web::Response {

// Appends a header block and notes that the request has one
// (RequestValues::headerBlockPrinted).
void printHeader(std::string_view block);

// Appends text to the response.
void print(std::string_view text);

// Forgets everything printed so far, header block included, so that
// another page can take its place.
void discard();

// Writes what was printed to out and forgets it.
void send(std::FILE* out = stdout);

// True once this process sent any byte of a response.
bool sentAnything();

}  // namespace Web::Response
