#pragma once

// The parts of docs/register-map.md that are written from the register rows
// (sysinfo/register_schema.h). A generated part stands between the comments
// "<!-- generated: NAME -->" and "<!-- end generated -->", inside a line or over lines of
// its own; everything outside the parts is the page's own prose and stays as it is.

#include <span>
#include <string>
#include <string_view>

#include "sysinfo/register_ranges.h"
#include "sysinfo/register_schema.h"

// Parts by name:
//   holding-registers     the table of every row (monitor values and the board area as one
//                         line each)
//   unwritten             the sentence that lists the registers never written
//   board-identification  the board area's heading, its slots and their table
//   monitor-registers     the table of monitor registers and identifiers
//   input-registers       the table of the input block of the extended figures (kInputRows)
//   volume-slot           the table of one volume slot of that block (kVolumeSlotRows)
//   input-end             the last register of that block
//   refreshed WHEN        the registers of the rows refreshed at fill, snapshot or sampler
//   registers ID          the registers of the row with this id, as "first–last"
// false when the name is none of these (or names no row).
bool RenderRegisterMapPart(std::string_view name, std::span<const reg::Row> rows,
                           std::string* text);

// document with every generated part written anew from rows. false, with the reason in
// error, for a part of an unknown name or without its end comment.
bool RegenerateRegisterMap(std::string_view document, std::span<const reg::Row> rows,
                           std::string* out, std::string* error);
