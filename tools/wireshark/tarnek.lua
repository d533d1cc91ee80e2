-- Wireshark dissector of the processing protocol between the sensor's kernel driver and
-- tarnek_driver.so: netlink protocol 38 in captures of link type 253 (an nlmon interface).
--
-- Wireshark's netlink dissector hands only messages of type 16 and above to its protocol table, and
-- this protocol's messages have type 0; so this dissector takes the frames of the link type itself,
-- lets the netlink dissector show the cooked header and the netlink header of every frame, and adds
-- the ipp_header, the slot table and every record of every process, by field name, to frames of
-- protocol 38. Expert notes say what the library would refuse. Output bytes that the process did not
-- write for a reply (entries past entry_count, the fields that generation 2 leaves alone) are shown as
-- tarnek.unused, never as the record's fields.
--
--   wireshark -X lua_script:tools/wireshark/tarnek.lua capture.pcap
--   tshark -X lua_script:tools/wireshark/tarnek.lua -r capture.pcap -Y 'tarnek.process_no == 1' -V
-- or copy this file into Wireshark's personal Lua plugins folder.

-- BEGIN GENERATED TABLES by tools/wireshark/dissector_tables.cpp from include/tarnek/tarnek_protocol.h,
-- <linux/netlink.h>, kernel_double/nlmon_layout.h and the tool's layouts
-- (tools/core/wire/record_layout.cpp, tools/core/wire/datagram_layout.cpp); do not edit by hand (build
-- target tarnek_update_dissector rewrites them).
local FRAME = { buffer = 4112, protocol = 38, netlink_header = 16, alignment = 4,
  frame_header = 32, slot_table = 32, slot_size = 8,
  status_ok = 0, status_unknown_process = 2, status_bad_payload = 3,
  control_first = 1, control_last = 4 }

local NETLINK_FIELDS = {
  { name = "nlmsg_len", offset = 0, kind = "u32" },
  { name = "nlmsg_type", offset = 4, kind = "u16" },
  { name = "nlmsg_flags", offset = 6, kind = "u16" },
  { name = "nlmsg_seq", offset = 8, kind = "u32" },
  { name = "nlmsg_pid", offset = 12, kind = "u32" },
}

local IPP_FIELDS = {
  { name = "opaque_0", offset = 16, kind = "u8" },
  { name = "process_no", offset = 17, kind = "u8" },
  { name = "status", offset = 18, kind = "u16" },
  { name = "opaque_1", offset = 20, kind = "u32" },
  { name = "payload_size", offset = 24, kind = "u32" },
  { name = "opaque_2", offset = 28, kind = "u32" },
}

local CAPTURE = { cooked_header = 16, packet_type = 0, address_type = 2, protocol = 14,
  netlink_address = 824, to_user_space = 6, to_kernel = 7 }

local RECORDS = {
  dmax_calibration_data = { type = "TARNEK_dmax_calibration_data", size = 10, fields = {
      { name = "ref_spad_count", offset = 0, count = 1, kind = "u16" },
      { name = "ref_signal_rate", offset = 2, count = 1, kind = "u16" },
      { name = "ref_distance_mm", offset = 4, count = 1, kind = "u16" },
      { name = "ref_reflectance", offset = 6, count = 1, kind = "u16" },
      { name = "signal_scale", offset = 8, count = 1, kind = "u16" },
  } },
  dmax_config = { type = "TARNEK_dmax_config", size = 28, fields = {
      { name = "signal_noise_sigma", offset = 0, count = 1, kind = "u8" },
      { name = "signal_threshold_sigma", offset = 1, count = 1, kind = "u8" },
      { name = "reserved_2", offset = 2, count = 2, bytes = 2 },
      { name = "min_total_events", offset = 4, count = 1, kind = "u32" },
      { name = "min_pulse_events", offset = 8, count = 1, kind = "u32" },
      { name = "dmax_reflectance", offset = 12, count = 5, kind = "u16" },
      { name = "dmax_spad_count", offset = 22, count = 1, kind = "u16" },
      { name = "ambient_rate_limit", offset = 24, count = 1, kind = "u16" },
      { name = "reserved_26", offset = 26, count = 2, bytes = 2 },
  } },
  post_process_config = { type = "TARNEK_post_process_config", size = 64, fields = {
      { name = "algo_generation", offset = 0, count = 1, kind = "u8" },
      { name = "target_order", offset = 1, count = 1, kind = "u8" },
      { name = "gen2_detect_half_width", offset = 2, count = 1, kind = "u8" },
      { name = "gen2_range_half_width", offset = 3, count = 1, kind = "u8" },
      { name = "ambient_estimation_mode", offset = 4, count = 1, kind = "u8" },
      { name = "ambient_threshold_sigma", offset = 5, count = 1, kind = "u8" },
      { name = "signal_threshold_sigma", offset = 6, count = 1, kind = "u8" },
      { name = "reserved_7", offset = 7, count = 1, bytes = 1 },
      { name = "threshold_ambient_gain", offset = 8, count = 1, kind = "u16" },
      { name = "reserved_10", offset = 10, count = 2, bytes = 2 },
      { name = "min_signal_threshold", offset = 12, count = 1, kind = "i32" },
      { name = "zero_crossing_min_step", offset = 16, count = 1, kind = "u16" },
      { name = "reserved_18", offset = 18, count = 2, bytes = 2 },
      { name = "min_signal_events", offset = 20, count = 1, kind = "i32" },
      { name = "sigma_estimator_ref", offset = 24, count = 1, kind = "u8" },
      { name = "reserved_25", offset = 25, count = 1, bytes = 1 },
      { name = "max_sigma", offset = 26, count = 1, kind = "u16" },
      { name = "range_offset_mm", offset = 28, count = 1, kind = "i16" },
      { name = "range_gain", offset = 30, count = 1, kind = "u16" },
      { name = "min_phase_margin", offset = 32, count = 1, kind = "u8" },
      { name = "max_phase_margin", offset = 33, count = 1, kind = "u8" },
      { name = "reserved_34", offset = 34, count = 6, bytes = 6 },
      { name = "xtalk_compensation_enable", offset = 40, count = 1, kind = "u8" },
      { name = "reserved_41", offset = 41, count = 3, bytes = 3 },
      { name = "xtalk_plane_offset", offset = 44, count = 1, kind = "u32" },
      { name = "xtalk_plane_x_gradient", offset = 48, count = 1, kind = "i16" },
      { name = "xtalk_plane_y_gradient", offset = 50, count = 1, kind = "i16" },
      { name = "xtalk_monitor_min_range_mm", offset = 52, count = 1, kind = "i16" },
      { name = "xtalk_monitor_max_range_mm", offset = 54, count = 1, kind = "i16" },
      { name = "xtalk_monitor_max_signal_per_spad", offset = 56, count = 1, kind = "u16" },
      { name = "xtalk_monitor_max_sigma", offset = 58, count = 1, kind = "u16" },
      { name = "reserved_60", offset = 60, count = 2, bytes = 2 },
      { name = "xtalk_monitor_max_range_spread_mm", offset = 62, count = 1, kind = "u16" },
  } },
  histogram_bin_data = { type = "TARNEK_histogram_bin_data", size = 172, fields = {
      { name = "header_0", offset = 0, count = 1, kind = "u8" },
      { name = "header_1", offset = 1, count = 1, kind = "u8" },
      { name = "header_2", offset = 2, count = 1, kind = "u8" },
      { name = "reserved_3", offset = 3, count = 1, bytes = 1 },
      { name = "header_word", offset = 4, count = 1, kind = "u32" },
      { name = "first_bin", offset = 8, count = 1, kind = "u8" },
      { name = "bin_capacity", offset = 9, count = 1, kind = "u8" },
      { name = "bin_count", offset = 10, count = 1, kind = "u8" },
      { name = "ambient_bin_count", offset = 11, count = 1, kind = "u8" },
      { name = "group_code", offset = 12, count = 6, kind = "u8" },
      { name = "group_repeats", offset = 18, count = 6, kind = "u8" },
      { name = "bin_data", offset = 24, count = 24, kind = "i32" },
      { name = "spare", offset = 120, count = 3, kind = "u8" },
      { name = "header_3", offset = 123, count = 1, kind = "u8" },
      { name = "spad_count", offset = 124, count = 1, kind = "u16" },
      { name = "reference_phase", offset = 126, count = 1, kind = "u16" },
      { name = "phase_start_bin", offset = 128, count = 1, kind = "u8" },
      { name = "reference_start_bin", offset = 129, count = 1, kind = "u8" },
      { name = "pulse_width", offset = 130, count = 1, kind = "u16" },
      { name = "vcsel_period", offset = 132, count = 1, kind = "u8" },
      { name = "reserved_133", offset = 133, count = 1, bytes = 1 },
      { name = "oscillator_frequency", offset = 134, count = 1, kind = "u16" },
      { name = "periods_elapsed", offset = 136, count = 1, kind = "u32" },
      { name = "measurement_duration", offset = 140, count = 1, kind = "u32" },
      { name = "spare_word", offset = 144, count = 1, kind = "u32" },
      { name = "min_bin_value", offset = 148, count = 1, kind = "i32" },
      { name = "max_bin_value", offset = 152, count = 1, kind = "i32" },
      { name = "zero_distance_phase", offset = 156, count = 1, kind = "u16" },
      { name = "ambient_bins_used", offset = 158, count = 1, kind = "u8" },
      { name = "reserved_159", offset = 159, count = 1, bytes = 1 },
      { name = "ambient_sum", offset = 160, count = 1, kind = "i32" },
      { name = "ambient_per_bin", offset = 164, count = 1, kind = "i32" },
      { name = "roi_centre_spad", offset = 168, count = 1, kind = "u8" },
      { name = "roi_size", offset = 169, count = 1, kind = "u8" },
      { name = "reserved_170", offset = 170, count = 2, bytes = 2 },
  } },
  xtalk_bin_data = { type = "TARNEK_xtalk_bin_data", size = 72, fields = {
      { name = "header_2", offset = 0, count = 1, kind = "u8" },
      { name = "reserved_1", offset = 1, count = 3, bytes = 3 },
      { name = "header_word", offset = 4, count = 1, kind = "u32" },
      { name = "first_bin", offset = 8, count = 1, kind = "u8" },
      { name = "bin_capacity", offset = 9, count = 1, kind = "u8" },
      { name = "bin_count", offset = 10, count = 1, kind = "u8" },
      { name = "reserved_11", offset = 11, count = 1, bytes = 1 },
      { name = "bin_data", offset = 12, count = 12, kind = "u32" },
      { name = "reference_phase", offset = 60, count = 1, kind = "u16" },
      { name = "phase_start_bin", offset = 62, count = 1, kind = "u8" },
      { name = "reference_start_bin", offset = 63, count = 1, kind = "u8" },
      { name = "pulse_width", offset = 64, count = 1, kind = "u16" },
      { name = "oscillator_frequency", offset = 66, count = 1, kind = "u16" },
      { name = "zero_distance_phase", offset = 68, count = 1, kind = "u16" },
      { name = "reserved_70", offset = 70, count = 2, bytes = 2 },
  } },
  xtalk_argument = { type = "TARNEK_xtalk_argument", size = 244, fields = {
      { name = "shape", offset = 0, count = 1, record = "xtalk_bin_data" },
      { name = "histogram", offset = 72, count = 1, record = "histogram_bin_data" },
  } },
  range_data = { type = "TARNEK_range_data", size = 76, fields = {
      { name = "target_index", offset = 0, count = 1, kind = "u8" },
      { name = "reserved_1", offset = 1, count = 3, bytes = 3 },
      { name = "reserved_4", offset = 4, count = 1, kind = "u32" },
      { name = "start_bin", offset = 8, count = 1, kind = "u8" },
      { name = "first_above_bin", offset = 9, count = 1, kind = "u8" },
      { name = "peak_bin", offset = 10, count = 1, kind = "u8" },
      { name = "last_above_bin", offset = 11, count = 1, kind = "u8" },
      { name = "end_bin", offset = 12, count = 1, kind = "u8" },
      { name = "above_bin_count", offset = 13, count = 1, kind = "u8" },
      { name = "peak_width", offset = 14, count = 1, kind = "u16" },
      { name = "window_bins", offset = 16, count = 1, kind = "u8" },
      { name = "reserved_17", offset = 17, count = 1, bytes = 1 },
      { name = "oscillator_frequency", offset = 18, count = 1, kind = "u16" },
      { name = "zero_distance_phase", offset = 20, count = 1, kind = "u16" },
      { name = "spad_count", offset = 22, count = 1, kind = "u16" },
      { name = "period_count", offset = 24, count = 1, kind = "u32" },
      { name = "peak_duration", offset = 28, count = 1, kind = "u32" },
      { name = "window_duration", offset = 32, count = 1, kind = "u32" },
      { name = "ambient_events", offset = 36, count = 1, kind = "i32" },
      { name = "total_events", offset = 40, count = 1, kind = "i32" },
      { name = "signal_events", offset = 44, count = 1, kind = "i32" },
      { name = "peak_signal_rate", offset = 48, count = 1, kind = "u16" },
      { name = "window_signal_rate", offset = 50, count = 1, kind = "u16" },
      { name = "ambient_rate", offset = 52, count = 1, kind = "u16" },
      { name = "total_rate_per_spad", offset = 54, count = 1, kind = "u16" },
      { name = "signal_events_per_spad", offset = 56, count = 1, kind = "u32" },
      { name = "sigma", offset = 60, count = 1, kind = "u16" },
      { name = "low_phase", offset = 62, count = 1, kind = "u16" },
      { name = "peak_phase", offset = 64, count = 1, kind = "u16" },
      { name = "high_phase", offset = 66, count = 1, kind = "u16" },
      { name = "low_range_mm", offset = 68, count = 1, kind = "i16" },
      { name = "peak_range_mm", offset = 70, count = 1, kind = "i16" },
      { name = "high_range_mm", offset = 72, count = 1, kind = "i16" },
      { name = "range_status", offset = 74, count = 1, kind = "u8" },
      { name = "reserved_75", offset = 75, count = 1, bytes = 1 },
  } },
  range_results = { type = "TARNEK_range_results", size = 416, fields = {
      { name = "hist_byte_0", offset = 0, count = 1, kind = "u8" },
      { name = "hist_byte_1", offset = 1, count = 1, kind = "u8" },
      { name = "hist_byte_2", offset = 2, count = 1, kind = "u8" },
      { name = "hist_byte_123", offset = 3, count = 1, kind = "u8" },
      { name = "ambient_dmax", offset = 4, count = 5, kind = "i16" },
      { name = "reserved_14", offset = 14, count = 1, kind = "u16" },
      { name = "reserved_16", offset = 16, count = 1, bytes = 1 },
      { name = "entry_capacity", offset = 17, count = 1, kind = "u8" },
      { name = "entry_count", offset = 18, count = 1, kind = "u8" },
      { name = "reserved_19", offset = 19, count = 1, bytes = 1 },
      { name = "entries", offset = 20, count = 4, record = "range_data" },
      { name = "xtalk_monitor", offset = 324, count = 1, record = "range_data" },
      { name = "reserved_400", offset = 400, count = 16, bytes = 16 },
  } },
  xtalk_rate_sample = { type = "TARNEK_xtalk_rate_sample", size = 36, fields = {
      { name = "valid", offset = 0, count = 1, kind = "u8" },
      { name = "reserved_1", offset = 1, count = 7, bytes = 7 },
      { name = "rate", offset = 8, count = 1, kind = "u32" },
      { name = "reserved_12", offset = 12, count = 4, bytes = 4 },
      { name = "normalising_count", offset = 16, count = 1, kind = "i32" },
      { name = "reserved_20", offset = 20, count = 16, bytes = 16 },
  } },
  xtalk_calibration_input = { type = "TARNEK_xtalk_calibration_input", size = 536, fields = {
      { name = "reserved_0", offset = 0, count = 8, bytes = 8 },
      { name = "samples", offset = 8, count = 5, record = "xtalk_rate_sample" },
      { name = "reserved_188", offset = 188, count = 172, bytes = 172 },
      { name = "histogram", offset = 360, count = 1, record = "histogram_bin_data" },
      { name = "window_start_bin", offset = 532, count = 1, kind = "u8" },
      { name = "window_end_bin", offset = 533, count = 1, kind = "u8" },
      { name = "reserved_534", offset = 534, count = 2, bytes = 2 },
  } },
  xtalk_plane_model = { type = "TARNEK_xtalk_plane_model", size = 8, fields = {
      { name = "plane_offset", offset = 0, count = 1, kind = "u32" },
      { name = "x_gradient", offset = 4, count = 1, kind = "i16" },
      { name = "y_gradient", offset = 6, count = 1, kind = "i16" },
  } },
  dual_reflectance_histograms = { type = "TARNEK_dual_reflectance_histograms", size = 2256, fields = {
      { name = "reserved_0", offset = 0, count = 536, bytes = 536 },
      { name = "histograms_a", offset = 536, count = 5, record = "histogram_bin_data" },
      { name = "histograms_b", offset = 1396, count = 5, record = "histogram_bin_data" },
  } },
}

local PROCESSES = {
  [1] = { name = "IPP_PROC_HIST_PROCESS", func = "TARNEK_hist_process_data", min_payload = 592, reply_payload = 440,
    arguments = {
      { name = "dmax_calibration", record = "dmax_calibration_data", used = 10 },
      { name = "dmax_config", record = "dmax_config", used = 26 },
      { name = "config", record = "post_process_config", used = 64 },
      { name = "histogram", record = "histogram_bin_data", used = 172 },
      { name = "xtalk", record = "xtalk_argument", used = 244 },
    },
    outputs = {
      { name = "results", offset = 40, record = "range_results" },
    } },
  [2] = { name = "IPP_PROC_XTALK_CALIBRATION", func = "TARNEK_xtalk_calibration_process_data", min_payload = 32, reply_payload = 288,
    arguments = {
      { name = "calibration_input", record = "xtalk_calibration_input", used = 536 },
    },
    outputs = {
      { name = "shape", offset = 48, record = "xtalk_bin_data" },
      { name = "plane", offset = 296, record = "xtalk_plane_model" },
    } },
  [3] = { name = "IPP_PROC_AMBIENT_DMAX", func = "TARNEK_hist_ambient_dmax", min_payload = 280, reply_payload = 32,
    arguments = {
      { name = "target_reflectance", kind = "u16" },
      { name = "dmax_calibration", record = "dmax_calibration_data", used = 10 },
      { name = "dmax_config", record = "dmax_config", used = 26 },
      { name = "histogram", record = "histogram_bin_data", used = 172 },
    },
    outputs = {
      { name = "dmax_mm", offset = 40, kind = "i16" },
    } },
  [4] = { name = "IPP_PROC_DUAL_REFLECTANCE_XTALK", func = "TARNEK_generate_dual_reflectance_xtalk_samples", min_payload = 3176, reply_payload = 200,
    arguments = {
      { name = "histograms", record = "dual_reflectance_histograms", used = 2256 },
      { name = "value", kind = "u16" },
      { name = "subtract_direction", kind = "u8" },
    },
    outputs = {
      { name = "output_area", offset = 40, bytes = 176 },
    } },
}

local STATUS = {
  [0] = "IPP_STATUS_OK",
  [2] = "IPP_STATUS_UNKNOWN_PROCESS",
  [3] = "IPP_STATUS_BAD_PAYLOAD",
  [128] = "IPP_STATUS_PROCESS_ERROR_BASE-128",
  [129] = "IPP_STATUS_PROCESS_ERROR_BASE-127",
  [130] = "IPP_STATUS_PROCESS_ERROR_BASE-126",
  [131] = "IPP_STATUS_PROCESS_ERROR_BASE-125",
  [132] = "IPP_STATUS_PROCESS_ERROR_BASE-124",
  [133] = "IPP_STATUS_PROCESS_ERROR_BASE-123",
  [134] = "IPP_STATUS_PROCESS_ERROR_BASE-122",
  [135] = "IPP_STATUS_PROCESS_ERROR_BASE-121",
  [136] = "IPP_STATUS_PROCESS_ERROR_BASE-120",
  [137] = "IPP_STATUS_PROCESS_ERROR_BASE-119",
  [138] = "IPP_STATUS_PROCESS_ERROR_BASE-118",
  [139] = "IPP_STATUS_PROCESS_ERROR_BASE-117",
  [140] = "IPP_STATUS_PROCESS_ERROR_BASE-116",
  [141] = "IPP_STATUS_PROCESS_ERROR_BASE-115",
  [142] = "IPP_STATUS_PROCESS_ERROR_BASE-114",
  [143] = "IPP_STATUS_PROCESS_ERROR_BASE-113",
  [144] = "IPP_STATUS_PROCESS_ERROR_BASE-112",
  [145] = "IPP_STATUS_PROCESS_ERROR_BASE-111",
  [146] = "IPP_STATUS_PROCESS_ERROR_BASE-110",
  [147] = "IPP_STATUS_PROCESS_ERROR_BASE-109",
  [148] = "IPP_STATUS_PROCESS_ERROR_BASE-108",
  [149] = "IPP_STATUS_PROCESS_ERROR_BASE-107",
  [150] = "IPP_STATUS_PROCESS_ERROR_BASE-106",
  [151] = "IPP_STATUS_PROCESS_ERROR_BASE-105",
  [152] = "IPP_STATUS_PROCESS_ERROR_BASE-104",
  [153] = "IPP_STATUS_PROCESS_ERROR_BASE-103",
  [154] = "IPP_STATUS_PROCESS_ERROR_BASE-102",
  [155] = "IPP_STATUS_PROCESS_ERROR_BASE-101",
  [156] = "IPP_STATUS_PROCESS_ERROR_BASE-100",
  [157] = "IPP_STATUS_PROCESS_ERROR_BASE-99",
  [158] = "IPP_STATUS_PROCESS_ERROR_BASE-98",
  [159] = "IPP_STATUS_PROCESS_ERROR_BASE-97",
  [160] = "IPP_STATUS_PROCESS_ERROR_BASE-96",
  [161] = "IPP_STATUS_PROCESS_ERROR_BASE-95",
  [162] = "IPP_STATUS_PROCESS_ERROR_BASE-94",
  [163] = "IPP_STATUS_PROCESS_ERROR_BASE-93",
  [164] = "IPP_STATUS_PROCESS_ERROR_BASE-92",
  [165] = "IPP_STATUS_PROCESS_ERROR_BASE-91",
  [166] = "IPP_STATUS_PROCESS_ERROR_BASE-90",
  [167] = "IPP_STATUS_PROCESS_ERROR_BASE-89",
  [168] = "IPP_STATUS_PROCESS_ERROR_BASE-88",
  [169] = "IPP_STATUS_PROCESS_ERROR_BASE-87",
  [170] = "IPP_STATUS_PROCESS_ERROR_BASE-86",
  [171] = "IPP_STATUS_PROCESS_ERROR_BASE-85",
  [172] = "IPP_STATUS_PROCESS_ERROR_BASE-84",
  [173] = "IPP_STATUS_PROCESS_ERROR_BASE-83",
  [174] = "IPP_STATUS_PROCESS_ERROR_BASE-82",
  [175] = "IPP_STATUS_PROCESS_ERROR_BASE-81",
  [176] = "IPP_STATUS_PROCESS_ERROR_BASE-80",
  [177] = "IPP_STATUS_PROCESS_ERROR_BASE-79",
  [178] = "IPP_STATUS_PROCESS_ERROR_BASE-78",
  [179] = "IPP_STATUS_PROCESS_ERROR_BASE-77",
  [180] = "IPP_STATUS_PROCESS_ERROR_BASE-76",
  [181] = "IPP_STATUS_PROCESS_ERROR_BASE-75",
  [182] = "IPP_STATUS_PROCESS_ERROR_BASE-74",
  [183] = "IPP_STATUS_PROCESS_ERROR_BASE-73",
  [184] = "IPP_STATUS_PROCESS_ERROR_BASE-72",
  [185] = "IPP_STATUS_PROCESS_ERROR_BASE-71",
  [186] = "IPP_STATUS_PROCESS_ERROR_BASE-70",
  [187] = "IPP_STATUS_PROCESS_ERROR_BASE-69",
  [188] = "IPP_STATUS_PROCESS_ERROR_BASE-68",
  [189] = "IPP_STATUS_PROCESS_ERROR_BASE-67",
  [190] = "IPP_STATUS_PROCESS_ERROR_BASE-66",
  [191] = "IPP_STATUS_PROCESS_ERROR_BASE-65",
  [192] = "IPP_STATUS_PROCESS_ERROR_BASE-64",
  [193] = "IPP_STATUS_PROCESS_ERROR_BASE-63",
  [194] = "IPP_STATUS_PROCESS_ERROR_BASE-62",
  [195] = "IPP_STATUS_PROCESS_ERROR_BASE-61",
  [196] = "IPP_STATUS_PROCESS_ERROR_BASE-60",
  [197] = "IPP_STATUS_PROCESS_ERROR_BASE-59",
  [198] = "IPP_STATUS_PROCESS_ERROR_BASE-58",
  [199] = "IPP_STATUS_PROCESS_ERROR_BASE-57",
  [200] = "IPP_STATUS_PROCESS_ERROR_BASE-56",
  [201] = "IPP_STATUS_PROCESS_ERROR_BASE-55",
  [202] = "IPP_STATUS_PROCESS_ERROR_BASE-54",
  [203] = "IPP_STATUS_PROCESS_ERROR_BASE-53",
  [204] = "IPP_STATUS_PROCESS_ERROR_BASE-52",
  [205] = "IPP_STATUS_PROCESS_ERROR_BASE-51",
  [206] = "IPP_STATUS_PROCESS_ERROR_BASE-50",
  [207] = "IPP_STATUS_PROCESS_ERROR_BASE-49",
  [208] = "IPP_STATUS_PROCESS_ERROR_BASE-48",
  [209] = "IPP_STATUS_PROCESS_ERROR_BASE-47",
  [210] = "IPP_STATUS_PROCESS_ERROR_BASE-46",
  [211] = "IPP_STATUS_PROCESS_ERROR_BASE-45",
  [212] = "IPP_STATUS_PROCESS_ERROR_BASE-44",
  [213] = "IPP_STATUS_PROCESS_ERROR_BASE-43",
  [214] = "IPP_STATUS_PROCESS_ERROR_BASE-42",
  [215] = "IPP_STATUS_PROCESS_ERROR_BASE-41",
  [216] = "IPP_STATUS_PROCESS_ERROR_BASE-40",
  [217] = "IPP_STATUS_PROCESS_ERROR_BASE-39",
  [218] = "IPP_STATUS_PROCESS_ERROR_BASE-38",
  [219] = "IPP_STATUS_PROCESS_ERROR_BASE-37",
  [220] = "IPP_STATUS_PROCESS_ERROR_BASE-36",
  [221] = "IPP_STATUS_PROCESS_ERROR_BASE-35",
  [222] = "IPP_STATUS_PROCESS_ERROR_BASE-34",
  [223] = "IPP_STATUS_PROCESS_ERROR_BASE-33",
  [224] = "IPP_STATUS_PROCESS_ERROR_BASE-32",
  [225] = "IPP_STATUS_PROCESS_ERROR_BASE-31",
  [226] = "IPP_STATUS_PROCESS_ERROR_BASE-30",
  [227] = "IPP_STATUS_PROCESS_ERROR_BASE-29",
  [228] = "IPP_STATUS_PROCESS_ERROR_BASE-28",
  [229] = "IPP_STATUS_PROCESS_ERROR_BASE-27",
  [230] = "IPP_STATUS_PROCESS_ERROR_BASE-26",
  [231] = "IPP_STATUS_PROCESS_ERROR_BASE-25",
  [232] = "IPP_STATUS_PROCESS_ERROR_BASE-24",
  [233] = "IPP_STATUS_PROCESS_ERROR_BASE-23",
  [234] = "IPP_STATUS_PROCESS_ERROR_BASE-22",
  [235] = "IPP_STATUS_PROCESS_ERROR_BASE-21",
  [236] = "IPP_STATUS_PROCESS_ERROR_BASE-20",
  [237] = "IPP_STATUS_PROCESS_ERROR_BASE-19",
  [238] = "IPP_STATUS_PROCESS_ERROR_BASE-18",
  [239] = "IPP_STATUS_PROCESS_ERROR_BASE-17",
  [240] = "IPP_STATUS_PROCESS_ERROR_BASE-16",
  [241] = "IPP_STATUS_PROCESS_ERROR_BASE-15",
  [242] = "IPP_STATUS_PROCESS_ERROR_BASE-14",
  [243] = "IPP_STATUS_PROCESS_ERROR_BASE-13",
  [244] = "IPP_STATUS_PROCESS_ERROR_BASE-12",
  [245] = "IPP_STATUS_PROCESS_ERROR_BASE-11",
  [246] = "IPP_STATUS_PROCESS_ERROR_BASE-10",
  [247] = "IPP_STATUS_PROCESS_ERROR_BASE-9",
  [248] = "IPP_STATUS_PROCESS_ERROR_BASE-8",
  [249] = "IPP_STATUS_PROCESS_ERROR_BASE-7",
  [250] = "IPP_STATUS_PROCESS_ERROR_BASE-6",
  [251] = "IPP_STATUS_PROCESS_ERROR_BASE-5",
  [252] = "IPP_STATUS_PROCESS_ERROR_BASE-4",
  [253] = "IPP_STATUS_PROCESS_ERROR_BASE-3",
  [254] = "IPP_STATUS_PROCESS_ERROR_BASE-2",
  [255] = "IPP_STATUS_PROCESS_ERROR_BASE-1",
}
-- END GENERATED TABLES

local tarnek = Proto("tarnek", "Ranging sensor processing protocol (netlink " .. FRAME.protocol .. ")")

local PROCESS_NAMES = {}
for number, p in pairs(PROCESSES) do
    PROCESS_NAMES[number] = p.name
end

-- Netlink's own control messages, which the service logs and answers with nothing.
local CONTROL_NAMES = { [1] = "NLMSG_NOOP", [2] = "NLMSG_ERROR", [3] = "NLMSG_DONE", [4] = "NLMSG_OVERRUN" }
for t = FRAME.control_first, FRAME.control_last do
    assert(CONTROL_NAMES[t], "no name for netlink control message type " .. t)
end

-- Generation 2 writes no pulse bins, no phase bounds and no DMAX: those bytes of its range results are
-- what the reply area held (zeros), and its low and high ranges are computed from the zero bounds.
local NOT_WRITTEN = "not written by generation 2"
local FROM_UNWRITTEN = "computed from phase bounds that generation 2 does not write"
local GEN2_UNWRITTEN = {
    range_data = { start_bin = NOT_WRITTEN, first_above_bin = NOT_WRITTEN, peak_bin = NOT_WRITTEN,
                   last_above_bin = NOT_WRITTEN, end_bin = NOT_WRITTEN, above_bin_count = NOT_WRITTEN,
                   low_phase = NOT_WRITTEN, high_phase = NOT_WRITTEN, low_range_mm = FROM_UNWRITTEN,
                   high_range_mm = FROM_UNWRITTEN },
    range_results = { ambient_dmax = NOT_WRITTEN },
}
for rname, names in pairs(GEN2_UNWRITTEN) do
    for name in pairs(names) do
        local known = false
        for _, rf in ipairs(RECORDS[rname].fields) do
            known = known or rf.name == name
        end
        assert(known, "no field " .. name .. " in " .. rname)
    end
end

-- ---- Fields ----
local fields = {}
local function field(f)
    fields[#fields + 1] = f
    return f
end

local KIND_FIELD = {
    u8 = ProtoField.uint8, i8 = ProtoField.int8, u16 = ProtoField.uint16, i16 = ProtoField.int16,
    u32 = ProtoField.uint32, i32 = ProtoField.int32, u64 = ProtoField.uint64,
}
local KIND_WIDTH = { u8 = 1, i8 = 1, u16 = 2, i16 = 2, u32 = 4, i32 = 4, u64 = 8 }

local f = {
    direction = field(ProtoField.string("tarnek.direction", "Direction")),
    opaque_0 = field(ProtoField.uint8("tarnek.opaque_0", "opaque_0", base.DEC)),
    process_no = field(ProtoField.uint8("tarnek.process_no", "process_no", base.DEC, PROCESS_NAMES)),
    status = field(ProtoField.uint16("tarnek.status", "status", base.DEC, STATUS)),
    opaque_1 = field(ProtoField.uint32("tarnek.opaque_1", "opaque_1", base.DEC)),
    payload_size = field(ProtoField.uint32("tarnek.payload_size", "payload_size", base.DEC)),
    opaque_2 = field(ProtoField.uint32("tarnek.opaque_2", "opaque_2", base.DEC)),
    func = field(ProtoField.string("tarnek.function", "Function")),
    refusal = field(ProtoField.uint16("tarnek.refusal", "Refused with status", base.DEC, STATUS, nil,
                                      "The status the service answers without processing the request")),
    slot = field(ProtoField.none("tarnek.slot", "Slot")),
    slot_offset = field(ProtoField.uint64("tarnek.slot.offset", "offset", base.DEC)),
    slot_unread = field(ProtoField.bytes("tarnek.slot.unread", "unread")),
    slot_area = field(ProtoField.bytes("tarnek.slot_area", "slot_area")),
    unnamed = field(ProtoField.bytes("tarnek.unnamed", "Unnamed bytes")),
    unused = field(ProtoField.bytes("tarnek.unused", "Unused", base.NONE,
                                    "Output bytes that the process did not write for this reply: no measurement")),
    control = field(ProtoField.uint16("tarnek.control", "Netlink control message", base.DEC, CONTROL_NAMES)),
    netlink = field(ProtoField.none("tarnek.netlink", "Netlink header")),
    nlmsg_len = field(ProtoField.uint32("tarnek.netlink.nlmsg_len", "nlmsg_len", base.DEC)),
    nlmsg_type = field(ProtoField.uint16("tarnek.netlink.nlmsg_type", "nlmsg_type", base.DEC)),
    nlmsg_flags = field(ProtoField.uint16("tarnek.netlink.nlmsg_flags", "nlmsg_flags", base.DEC)),
    nlmsg_seq = field(ProtoField.uint32("tarnek.netlink.nlmsg_seq", "nlmsg_seq", base.DEC)),
    nlmsg_pid = field(ProtoField.uint32("tarnek.netlink.nlmsg_pid", "nlmsg_pid", base.DEC)),
}

-- One field per record field, tarnek.<record>.<field>; nested records and arrays of them are subtrees.
local record_fields = {}
for rname, r in pairs(RECORDS) do
    record_fields[rname] = {}
    for _, rf in ipairs(r.fields) do
        local abbr = "tarnek." .. rname .. "." .. rf.name
        local pf
        if rf.record then
            pf = ProtoField.none(abbr, rf.name)
        elseif rf.bytes then
            pf = ProtoField.bytes(abbr, rf.name)
        else
            pf = KIND_FIELD[rf.kind](abbr, rf.name, base.DEC)
        end
        record_fields[rname][rf.name] = field(pf)
    end
end

-- Arguments and outputs by name: subtrees for records, value fields for scalars and areas.
local named = {}
local function named_field(item)
    if named[item.name] then
        return
    end
    local abbr = "tarnek." .. item.name
    if item.record then
        named[item.name] = field(ProtoField.none(abbr, item.name))
    elseif item.bytes then
        named[item.name] = field(ProtoField.bytes(abbr, item.name))
    else
        named[item.name] = field(KIND_FIELD[item.kind](abbr, item.name, base.DEC))
    end
end
for _, p in pairs(PROCESSES) do
    for _, a in ipairs(p.arguments) do named_field(a) end
    for _, o in ipairs(p.outputs) do named_field(o) end
end

tarnek.fields = fields

-- ---- Expert notes ----
local e = {
    unknown_process = ProtoExpert.new("tarnek.unknown_process", "Unknown process",
                                      expert.group.PROTOCOL, expert.severity.WARN),
    bad_payload = ProtoExpert.new("tarnek.bad_payload", "Bad payload size", expert.group.MALFORMED,
                                  expert.severity.WARN),
    too_long = ProtoExpert.new("tarnek.too_long", "Datagram longer than the receive buffer",
                               expert.group.MALFORMED, expert.severity.WARN),
    slot_table = ProtoExpert.new("tarnek.slot_table", "Slot table outside the datagram",
                                 expert.group.MALFORMED, expert.severity.WARN),
    record_outside = ProtoExpert.new("tarnek.record_outside", "Record outside the datagram",
                                     expert.group.MALFORMED, expert.severity.WARN),
    short_header = ProtoExpert.new("tarnek.short_header", "Short header", expert.group.MALFORMED,
                                   expert.severity.NOTE),
    record_tail = ProtoExpert.new("tarnek.record_tail", "Record partly outside the datagram",
                                  expert.group.PROTOCOL, expert.severity.NOTE),
    error_reply = ProtoExpert.new("tarnek.error_reply", "Error reply", expert.group.RESPONSE_CODE,
                                  expert.severity.NOTE),
    reply_length = ProtoExpert.new("tarnek.reply_length", "Reply length does not match payload_size",
                                   expert.group.MALFORMED, expert.severity.WARN),
    netlink_length = ProtoExpert.new("tarnek.netlink_length", "Netlink length beyond the datagram",
                                     expert.group.PROTOCOL, expert.severity.CHAT),
    cut_short = ProtoExpert.new("tarnek.cut_short", "Cut short by the snap length", expert.group.MALFORMED,
                                expert.severity.WARN),
    control_message = ProtoExpert.new("tarnek.control_message", "Netlink control message, not a request",
                                      expert.group.PROTOCOL, expert.severity.NOTE),
}
tarnek.experts = { e.unknown_process, e.bad_payload, e.too_long, e.slot_table, e.record_outside,
                   e.short_header, e.record_tail, e.error_reply, e.reply_length, e.netlink_length, e.cut_short,
                   e.control_message }

-- ---- Reading ----
-- Little-endian integers of the datagram `d` (the frame after the cooked header), read as the service
-- reads a short header: the bytes that are there, zeros after them. Bytes beyond what was captured
-- read as 0 too.
local function present_bytes(d, offset, width)
    return math.max(0, math.min(width, d:len() - offset))
end

local function le(d, offset, width)
    local present = present_bytes(d, offset, width)
    if present == 0 then
        return 0
    end
    if width == 8 then
        return d(offset, present):le_uint64()
    end
    return d(offset, present):le_uint()
end

local function value_of(d, offset, kind)
    local range = d(offset, KIND_WIDTH[kind])
    if kind == "u64" then
        return range:le_uint64()
    end
    return (kind == "i8" or kind == "i16" or kind == "i32") and range:le_int() or range:le_uint()
end

-- A field of the netlink header or the ipp_header by its name; 0 where the datagram lacks it.
local FRAME_FIELD = {}
for _, list in ipairs({ NETLINK_FIELDS, IPP_FIELDS }) do
    for _, x in ipairs(list) do
        FRAME_FIELD[x.name] = x
    end
end
local function frame_value(d, name)
    local x = FRAME_FIELD[name]
    return le(d, x.offset, KIND_WIDTH[x.kind])
end

-- Length of a datagram with this payload_size as the service sends it: the netlink header and the
-- payload, aligned up as netlink aligns messages.
local function datagram_length(payload_size)
    local unaligned = FRAME.netlink_header + payload_size + FRAME.alignment - 1
    return unaligned - unaligned % FRAME.alignment
end

local function add_scalar(tree, pf, d, offset, kind)
    return tree:add_le(pf, d(offset, KIND_WIDTH[kind]))
end

-- Header fields, each as the service reads it: a field that the datagram holds only in part is shown
-- over its present bytes with the value that they and zeros after them make.
local function add_fields(tree, d, list, pfs)
    for _, x in ipairs(list) do
        local width = KIND_WIDTH[x.kind]
        local present = present_bytes(d, x.offset, width)
        if present == width then
            tree:add_le(pfs[x.name], d(x.offset, width))
        elseif present > 0 then
            tree:add_le(pfs[x.name], d(x.offset, present), le(d, x.offset, width)):append_text(string.format(
                " (%d of its %d bytes in the datagram, the rest read as 0)", present, width))
        end
    end
end

-- An output element that the process did not write for this reply, in place of its fields.
local function add_unused(tree, d, offset, width, label, reason)
    tree:add(f.unused, d(offset, width)):set_text(string.format("%s: unused, %s", label, reason))
end

-- Marks the bytes that a field names, so that the rest can be listed as unnamed.
local function cover(covered, offset, count, limit)
    for i = offset, math.min(offset + count, limit) - 1 do
        covered[i] = true
    end
end

-- Adds record `rname` at datagram offset `start`, only the fields lying within the first `avail` bytes.
-- `unused(rname, field, index)`, when given, names why an element was not written (or returns nil); such
-- an element is shown as tarnek.unused instead of its field.
local function add_record(tree, d, rname, start, avail, unused)
    local r = RECORDS[rname]
    local rf_fields = record_fields[rname]
    local function why(name, i)
        return unused and unused(rname, name, i)
    end
    for _, rf in ipairs(r.fields) do
        if rf.record then
            local sub_size = RECORDS[rf.record].size
            for i = 0, rf.count - 1 do
                local at = rf.offset + i * sub_size
                if at < avail then
                    local width = math.min(sub_size, avail - at)
                    local label = rf.count > 1 and string.format("%s[%d]", rf.name, i) or rf.name
                    local reason = why(rf.name, i)
                    if reason then
                        add_unused(tree, d, start + at, width, label .. " (" .. RECORDS[rf.record].type .. ")", reason)
                    else
                        local sub = tree:add(rf_fields[rf.name], d(start + at, width))
                        sub:set_text(label .. ": " .. RECORDS[rf.record].type)
                        add_record(sub, d, rf.record, start + at, width, unused)
                    end
                end
            end
        elseif rf.bytes then
            if rf.offset + rf.bytes <= avail then
                tree:add(rf_fields[rf.name], d(start + rf.offset, rf.bytes))
            end
        else
            local w = KIND_WIDTH[rf.kind]
            for i = 0, rf.count - 1 do
                local at = rf.offset + i * w
                if at + w <= avail then
                    local label = rf.count > 1 and string.format("%s[%d]", rf.name, i) or rf.name
                    local reason = why(rf.name, i)
                    if reason then
                        add_unused(tree, d, start + at, w, label, reason)
                    else
                        local item = add_scalar(tree, rf_fields[rf.name], d, start + at, rf.kind)
                        if rf.count > 1 then
                            item:set_text(string.format("%s: %s", label, tostring(value_of(d, start + at, rf.kind))))
                        end
                    end
                end
            end
        end
    end
end

local function add_unnamed(tree, d, covered)
    local i = 0
    local n = d:len()
    while i < n do
        if covered[i] then
            i = i + 1
        else
            local j = i
            while j < n and not covered[j] do
                j = j + 1
            end
            tree:add(f.unnamed, d(i, j - i)):append_text(string.format(" (offset %d, %d bytes)", i, j - i))
            i = j
        end
    end
end

-- The netlink header, where Wireshark's netlink dissector cannot show it: a length beyond the datagram
-- (every message the service sends says its buffer size) or below the header's own size, or a datagram
-- shorter than the header, whose fields are read as the service reads them.
local function add_netlink_header(tree, d, wire_length)
    local length = frame_value(d, "nlmsg_len")
    local short = wire_length < FRAME.netlink_header
    if not short and length >= FRAME.netlink_header and length <= wire_length then
        return
    end
    local sub = tree:add(f.netlink, d(0, math.min(FRAME.netlink_header, d:len())))
    sub:set_text(string.format("Netlink header (length %d in a %d-byte datagram)", length, wire_length))
    add_fields(sub, d, NETLINK_FIELDS, f)
    if not short then
        sub:add_proto_expert_info(e.netlink_length, string.format(
            "netlink length %d, datagram %d bytes: the service writes its buffer size into every message it "
            .. "sends; Wireshark's netlink dissector takes such a message for malformed", length, wire_length))
    end
end

local function add_header(tree, d)
    add_fields(tree, d, IPP_FIELDS, f)
end

-- ---- Pairing ----
-- A reply of histogram processing says nothing of the generation that produced it; its request's
-- configuration does. Requests wait in capture order; a reply belongs to the earliest waiting request
-- whose opaque_0, process_no, opaque_1 and opaque_2 it carries (the service copies them back and answers
-- one request at a time). Filled on the first pass over the capture, kept per frame for later passes.
local waiting = {}
local reply_generation = {}

function tarnek.init()
    waiting = {}
    reply_generation = {}
end

local function pairing_key(d)
    return string.format("%d/%d/%d/%d", frame_value(d, "opaque_0"), frame_value(d, "process_no"),
                         frame_value(d, "opaque_1"), frame_value(d, "opaque_2"))
end

local function remember_request(pinfo, d, generation)
    if not pinfo.visited then
        waiting[#waiting + 1] = { key = pairing_key(d), generation = generation }
    end
end

-- The generation of the request that a reply answers; nil when unknown.
local function generation_of_reply(pinfo, d)
    if not pinfo.visited then
        local key = pairing_key(d)
        for i, w in ipairs(waiting) do
            if w.key == key then
                table.remove(waiting, i)
                reply_generation[pinfo.number] = w.generation or false
                break
            end
        end
    end
    return reply_generation[pinfo.number] or nil
end

-- The configuration's algo_generation of a histogram-processing request, where the datagram holds it.
local function requested_generation(d, records)
    for _, rec in ipairs(records) do
        if rec.arg.record == "post_process_config" then
            local at = FRAME.slot_table + rec.offset:tonumber()
            for _, rf in ipairs(RECORDS.post_process_config.fields) do
                if rf.name == "algo_generation" and at + rf.offset < d:len() then
                    return le(d, at + rf.offset, KIND_WIDTH[rf.kind])
                end
            end
        end
    end
    return nil
end

-- The service's checks of a request, in its order: the first that fails decides the answer, and is
-- the one noted; the request is still shown as far as it lies in the datagram.
local function dissect_request(tree, d, wire_length, covered, pinfo)
    local refused = false
    local function refuse(status, ef, text)
        if not refused then
            tree:add(f.refusal, status):set_generated()
            tree:add_proto_expert_info(ef, text)
            refused = true
        end
    end
    local p_no = frame_value(d, "process_no")
    if wire_length < FRAME.frame_header then
        tree:add_proto_expert_info(e.short_header, string.format(
            "%d-byte datagram: the header bytes it lacks count as 0", wire_length))
    end
    local p = PROCESSES[p_no]
    if not p then
        refuse(FRAME.status_unknown_process, e.unknown_process, string.format(
            "process %d is not in the process table: the service answers IPP_STATUS_UNKNOWN_PROCESS", p_no))
        return
    end
    local records = {}
    -- A refused request is answered with an error reply, which carries no results.
    local function remember()
        if p_no == 1 then
            remember_request(pinfo, d, not refused and requested_generation(d, records) or nil)
        end
    end
    tree:add(f.func, p.func):set_generated()
    local size = frame_value(d, "payload_size")
    local limit = (frame_value(d, "nlmsg_len") - FRAME.netlink_header) % 4294967296
    if size < p.min_payload or size > limit then
        refuse(FRAME.status_bad_payload, e.bad_payload, string.format(
            "payload_size %d outside %d to %d (netlink length - %d): the service answers "
            .. "IPP_STATUS_BAD_PAYLOAD", size, p.min_payload, limit, FRAME.netlink_header))
    elseif wire_length > FRAME.buffer then
        refuse(FRAME.status_bad_payload, e.too_long, string.format(
            "%d bytes, longer than the %d-byte receive buffer: the service answers IPP_STATUS_BAD_PAYLOAD",
            wire_length, FRAME.buffer))
    end
    local slots_end = FRAME.slot_table + #p.arguments * FRAME.slot_size
    if slots_end > wire_length then
        refuse(FRAME.status_bad_payload, e.slot_table, string.format(
            "the %d slots of process %d need %d bytes, the datagram has %d: the service answers "
            .. "IPP_STATUS_BAD_PAYLOAD", #p.arguments, p_no, slots_end, wire_length))
        remember()
        return
    end
    for i, a in ipairs(p.arguments) do
        local at = FRAME.slot_table + (i - 1) * FRAME.slot_size
        if at + FRAME.slot_size > d:len() then
            break
        end
        cover(covered, at, FRAME.slot_size, d:len())
        local slot = tree:add(f.slot, d(at, FRAME.slot_size))
        if a.record then
            local offset = d(at, KIND_WIDTH.u64):le_uint64()
            slot:set_text(string.format("slot %d: %s, %s at offset %s", i - 1, a.name, RECORDS[a.record].type,
                                        tostring(offset)))
            slot:add_le(f.slot_offset, d(at, KIND_WIDTH.u64))
            records[#records + 1] = { arg = a, slot = i - 1, offset = offset }
        else
            local w = KIND_WIDTH[a.kind]
            slot:set_text(string.format("slot %d: %s = %d", i - 1, a.name, le(d, at, w)))
            add_scalar(slot, named[a.name], d, at, a.kind)
            slot:add(f.slot_unread, d(at + w, FRAME.slot_size - w))
        end
    end
    for _, rec in ipairs(records) do
        local a = rec.arg
        local size = RECORDS[a.record].size
        -- Offsets are u64: compared as such, so that an offset near 2^64 cannot wrap into the datagram.
        local room = UInt64(wire_length - FRAME.slot_table)
        local fits_used = rec.offset <= room and UInt64(a.used) <= room - rec.offset
        if not fits_used then
            refuse(FRAME.status_bad_payload, e.record_outside, string.format(
                "slot %d (%s) puts a %d-byte %s at datagram offset %d + %s, beyond the %d-byte datagram: "
                .. "the service answers IPP_STATUS_BAD_PAYLOAD", rec.slot, a.name, a.used, RECORDS[a.record].type,
                FRAME.slot_table, tostring(rec.offset), wire_length))
        elseif FRAME.slot_table + rec.offset:tonumber() < d:len() then
            local start = FRAME.slot_table + rec.offset:tonumber()
            local avail = math.min(size, d:len() - start)
            local sub = tree:add(named[a.name], d(start, math.max(avail, 0)))
            sub:set_text(string.format("%s: %s at datagram offset %d", a.name, RECORDS[a.record].type, start))
            if start + size > wire_length then
                sub:add_proto_expert_info(e.record_tail, string.format(
                    "only the %d bytes the library reads lie in the datagram", a.used))
            end
            add_record(sub, d, a.record, start, avail)
            cover(covered, start, avail, d:len())
        end
    end
    remember()
end

-- Why an element of the range results was not written for this reply, or nil: entries past
-- entry_count (a second pass that found fewer targets leaves the first pass's there), and the fields
-- that generation 2 does not write.
local function unused_in_results(d, start, generation)
    local count_field
    for _, rf in ipairs(RECORDS.range_results.fields) do
        if rf.name == "entry_count" then
            count_field = rf
        end
    end
    local count = le(d, start + count_field.offset, KIND_WIDTH[count_field.kind])
    return function(rname, name, i)
        if rname == "range_results" and name == "entries" and i >= count then
            return string.format("past entry_count %d", count)
        end
        if generation == 2 and GEN2_UNWRITTEN[rname] then
            return GEN2_UNWRITTEN[rname][name]
        end
        return nil
    end
end

local function dissect_reply(tree, d, wire_length, covered, pinfo)
    local p_no = frame_value(d, "process_no")
    local status = frame_value(d, "status")
    local size = frame_value(d, "payload_size")
    local expected = datagram_length(size)
    if wire_length ~= expected then
        tree:add_proto_expert_info(e.reply_length, string.format(
            "%d-byte reply, payload_size %d gives %d", wire_length, size, expected))
    end
    if d:len() >= FRAME.slot_table + FRAME.slot_size then
        tree:add(f.slot_area, d(FRAME.slot_table, FRAME.slot_size))
        cover(covered, FRAME.slot_table, FRAME.slot_size, d:len())
    end
    local generation = p_no == 1 and generation_of_reply(pinfo, d) or nil
    if status ~= FRAME.status_ok then
        tree:add_proto_expert_info(e.error_reply, STATUS[status] or string.format("status %d", status))
        return
    end
    local p = PROCESSES[p_no]
    if not p then
        return
    end
    for _, o in ipairs(p.outputs) do
        local width = o.record and RECORDS[o.record].size or o.bytes or KIND_WIDTH[o.kind]
        if o.offset + width <= d:len() then
            if o.record then
                local sub = tree:add(named[o.name], d(o.offset, width))
                sub:set_text(string.format("%s: %s at datagram offset %d", o.name, RECORDS[o.record].type, o.offset))
                local unused = o.record == "range_results" and unused_in_results(d, o.offset, generation) or nil
                add_record(sub, d, o.record, o.offset, width, unused)
            elseif o.bytes then
                tree:add(named[o.name], d(o.offset, width))
            else
                add_scalar(tree, named[o.name], d, o.offset, o.kind)
            end
            cover(covered, o.offset, width, d:len())
        end
    end
end

-- A netlink control message (no-op, error, done, overrun) to user space is netlink's own, not a
-- request: the service logs it and answers nothing, so nothing after its netlink header is read.
local function dissect_control(tree, d, wire_length, pinfo, nl_type)
    local info = string.format("control message %s (type %d), ignored by the service", CONTROL_NAMES[nl_type], nl_type)
    pinfo.cols.info = info
    local root = tree:add(tarnek, d(0))
    root:set_text("Ranging sensor processing protocol, " .. info)
    root:add(f.direction, "control"):set_generated()
    root:add(f.control, nl_type):set_generated()
    root:add_proto_expert_info(e.control_message, string.format(
        "netlink type %d is %s: not a request; the service sends no reply", nl_type, CONTROL_NAMES[nl_type]))
    if d:len() < wire_length then
        root:add_proto_expert_info(e.cut_short, string.format("%d of %d bytes captured", d:len(), wire_length))
    end
    add_netlink_header(root, d, wire_length)
    local covered = {}
    cover(covered, 0, FRAME.netlink_header, d:len())
    add_unnamed(root, d, covered)
end

local encap_table = DissectorTable.get("wtap_encap")
local netlink_dissector = encap_table:get_dissector(wtap_encaps.NETLINK) or Dissector.get("netlink")

function tarnek.dissector(tvb, pinfo, tree)
    -- The netlink dissector raises an error on a message whose length passes the datagram's end (every
    -- message of the service); it has shown what it could and marked the frame, and the decoding goes on.
    -- A frame cut short by the snap length is handed over as far as it was captured: running off the
    -- end of a cut frame would end the whole frame's dissection.
    -- With nothing captured there is not even the cooked header to say what the frame is.
    if tvb:len() == 0 then
        return
    end
    local captured = tvb:len() < tvb:reported_len() and tvb(0):tvb() or tvb
    pcall(function() netlink_dissector:call(captured, pinfo, tree) end)
    if tvb:len() < CAPTURE.cooked_header or tvb(CAPTURE.address_type, 2):uint() ~= CAPTURE.netlink_address
        or tvb(CAPTURE.protocol, 2):uint() ~= FRAME.protocol or tvb:reported_len() == CAPTURE.cooked_header then
        return
    end
    local wire_length = tvb:reported_len() - CAPTURE.cooked_header
    pinfo.cols.protocol = "TARNEK"
    if tvb:len() == CAPTURE.cooked_header then
        local root = tree:add(tarnek, tvb(0, CAPTURE.cooked_header))
        root:add_proto_expert_info(e.cut_short, string.format(
            "none of the %d-byte datagram was captured: the snap length ends at the cooked header", wire_length))
        return
    end
    local d = tvb(CAPTURE.cooked_header):tvb()
    local packet_type = tvb(CAPTURE.packet_type, 2):uint()
    local to_kernel
    if packet_type == CAPTURE.to_kernel then
        to_kernel = true
    elseif packet_type == CAPTURE.to_user_space then
        to_kernel = false
    else
        -- Not an nlmon packet type: the service writes its buffer size into the netlink length of all it sends.
        to_kernel = frame_value(d, "nlmsg_len") == FRAME.buffer and wire_length ~= FRAME.buffer
    end
    local nl_type = frame_value(d, "nlmsg_type")
    if not to_kernel and nl_type >= FRAME.control_first and nl_type <= FRAME.control_last then
        dissect_control(tree, d, wire_length, pinfo, nl_type)
        return
    end
    local p_no = frame_value(d, "process_no")
    local status = frame_value(d, "status")
    local ping = to_kernel and p_no == 0 and status == FRAME.status_ok
    if ping and not pinfo.visited then
        -- A new service: what the old one had not answered it never will.
        waiting = {}
    end
    local what = ping and "ping" or (to_kernel and "reply" or "request")

    local info = what
    if not ping then
        info = info .. " " .. (PROCESS_NAMES[p_no] or string.format("process %d", p_no))
        if to_kernel then
            info = info .. " " .. (STATUS[status] or string.format("status %d", status))
        end
    end
    pinfo.cols.info = string.format("%s, opaque %d %d %d", info, frame_value(d, "opaque_0"), frame_value(d, "opaque_1"),
                                    frame_value(d, "opaque_2"))

    local root = tree:add(tarnek, d(0))
    root:set_text("Ranging sensor processing protocol, " .. info)
    root:add(f.direction, to_kernel and "reply" or "request"):set_generated()
    if d:len() < wire_length then
        root:add_proto_expert_info(e.cut_short, string.format(
            "%d of %d bytes captured: the records past the snap length are not shown", d:len(), wire_length))
    end
    add_netlink_header(root, d, wire_length)
    add_header(root, d)
    local covered = {}
    cover(covered, 0, FRAME.frame_header, d:len())
    if to_kernel then
        dissect_reply(root, d, wire_length, covered, pinfo)
    else
        dissect_request(root, d, wire_length, covered, pinfo)
    end
    add_unnamed(root, d, covered)
end

encap_table:add(wtap_encaps.NETLINK, tarnek)
