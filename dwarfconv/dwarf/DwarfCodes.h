#pragma once
// The DWARF numbers the converter looks at: those of DWARF 2 to 4 that it
// rewrites, and those of DWARF 5 that it steps over in units it keeps.
#include <cstdint>

namespace dwc::dw {

// Tags.
constexpr uint32_t TAG_label = 0x0a;
constexpr uint32_t TAG_lexical_block = 0x0b;
constexpr uint32_t TAG_member = 0x0d;
constexpr uint32_t TAG_pointer_type = 0x0f;
constexpr uint32_t TAG_compile_unit = 0x11;
constexpr uint32_t TAG_union_type = 0x17;
constexpr uint32_t TAG_base_type = 0x24;
constexpr uint32_t TAG_subprogram = 0x2e;
constexpr uint32_t TAG_variable = 0x34;
constexpr uint32_t TAG_partial_unit = 0x3c;
constexpr uint32_t TAG_type_unit = 0x41;
constexpr uint32_t TAG_skeleton_unit = 0x4a;

// Attributes.
constexpr uint32_t AT_sibling = 0x01;
constexpr uint32_t AT_location = 0x02;
constexpr uint32_t AT_name = 0x03;
constexpr uint32_t AT_byte_size = 0x0b;
constexpr uint32_t AT_stmt_list = 0x10;
constexpr uint32_t AT_low_pc = 0x11;
constexpr uint32_t AT_high_pc = 0x12;
constexpr uint32_t AT_language = 0x13;
constexpr uint32_t AT_producer = 0x25;
constexpr uint32_t AT_return_addr = 0x2a;
constexpr uint32_t AT_address_class = 0x33;
constexpr uint32_t AT_data_member_location = 0x38;
constexpr uint32_t AT_external = 0x3f;
constexpr uint32_t AT_frame_base = 0x40;
constexpr uint32_t AT_specification = 0x47;
constexpr uint32_t AT_type = 0x49;
constexpr uint32_t AT_ranges = 0x55;
constexpr uint32_t AT_MIPS_linkage_name = 0x2007;
// GCC's location views, which lie in .debug_loc before their list.
constexpr uint32_t AT_GNU_locviews = 0x2137;

// Forms.
constexpr uint32_t FORM_addr = 0x01;
constexpr uint32_t FORM_block2 = 0x03;
constexpr uint32_t FORM_block4 = 0x04;
constexpr uint32_t FORM_data2 = 0x05;
constexpr uint32_t FORM_data4 = 0x06;
constexpr uint32_t FORM_data8 = 0x07;
constexpr uint32_t FORM_string = 0x08;
constexpr uint32_t FORM_block = 0x09;
constexpr uint32_t FORM_block1 = 0x0a;
constexpr uint32_t FORM_data1 = 0x0b;
constexpr uint32_t FORM_flag = 0x0c;
constexpr uint32_t FORM_sdata = 0x0d;
constexpr uint32_t FORM_strp = 0x0e;
constexpr uint32_t FORM_udata = 0x0f;
constexpr uint32_t FORM_ref_addr = 0x10;
constexpr uint32_t FORM_ref1 = 0x11;
constexpr uint32_t FORM_ref2 = 0x12;
constexpr uint32_t FORM_ref4 = 0x13;
constexpr uint32_t FORM_ref8 = 0x14;
constexpr uint32_t FORM_ref_udata = 0x15;
constexpr uint32_t FORM_indirect = 0x16;
constexpr uint32_t FORM_sec_offset = 0x17;
constexpr uint32_t FORM_exprloc = 0x18;
constexpr uint32_t FORM_flag_present = 0x19;
// DWARF 5, and GNU's forms of the same kinds.
constexpr uint32_t FORM_strx = 0x1a;
constexpr uint32_t FORM_addrx = 0x1b;
constexpr uint32_t FORM_ref_sup4 = 0x1c;
constexpr uint32_t FORM_strp_sup = 0x1d;
constexpr uint32_t FORM_data16 = 0x1e;
constexpr uint32_t FORM_line_strp = 0x1f;
constexpr uint32_t FORM_ref_sig8 = 0x20;
constexpr uint32_t FORM_implicit_const = 0x21;
constexpr uint32_t FORM_loclistx = 0x22;
constexpr uint32_t FORM_rnglistx = 0x23;
constexpr uint32_t FORM_ref_sup8 = 0x24;
constexpr uint32_t FORM_strx1 = 0x25;
constexpr uint32_t FORM_strx2 = 0x26;
constexpr uint32_t FORM_strx3 = 0x27;
constexpr uint32_t FORM_strx4 = 0x28;
constexpr uint32_t FORM_addrx1 = 0x29;
constexpr uint32_t FORM_addrx2 = 0x2a;
constexpr uint32_t FORM_addrx3 = 0x2b;
constexpr uint32_t FORM_addrx4 = 0x2c;
constexpr uint32_t FORM_GNU_addr_index = 0x1f01;
constexpr uint32_t FORM_GNU_str_index = 0x1f02;
constexpr uint32_t FORM_GNU_ref_alt = 0x1f20;
constexpr uint32_t FORM_GNU_strp_alt = 0x1f21;

// DWARF 5 unit types.
constexpr uint8_t UT_compile = 0x01;
constexpr uint8_t UT_type = 0x02;
constexpr uint8_t UT_partial = 0x03;
constexpr uint8_t UT_skeleton = 0x04;
constexpr uint8_t UT_split_compile = 0x05;
constexpr uint8_t UT_split_type = 0x06;

// Location operations.
constexpr uint8_t OP_addr = 0x03;
constexpr uint8_t OP_breg0 = 0x70;
constexpr uint8_t OP_breg4 = 0x74;
constexpr uint8_t OP_breg31 = 0x8f;
constexpr uint8_t OP_bregx = 0x92;
constexpr uint8_t OP_piece = 0x93;

// The unit_length that opens a unit of 64-bit DWARF, which the converter does
// not read.
constexpr uint32_t DWARF64_LENGTH = 0xFFFFFFFF;

// The versions whose units and line programs the converter rewrites; those
// of any other version it keeps as they are, or refuses.
constexpr bool isRewrittenVersion(uint32_t version)
{
    return version >= 2 && version <= 4;
}

// Languages: the maker's own C code, and what it becomes for the debugger.
constexpr uint16_t LANG_maker = 0x8000;
constexpr uint16_t LANG_maker_converted = 0x8001;

}  // namespace dwc::dw
