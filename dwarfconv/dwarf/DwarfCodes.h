#pragma once
// The DWARF 2 to 4 numbers the converter looks at.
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

// Location operations.
constexpr uint8_t OP_addr = 0x03;
constexpr uint8_t OP_breg0 = 0x70;
constexpr uint8_t OP_breg4 = 0x74;
constexpr uint8_t OP_breg31 = 0x8f;
constexpr uint8_t OP_bregx = 0x92;
constexpr uint8_t OP_piece = 0x93;

// Languages: the maker's own C code, and what it becomes for the debugger.
constexpr uint16_t LANG_maker = 0x8000;
constexpr uint16_t LANG_maker_converted = 0x8001;

}  // namespace dwc::dw
