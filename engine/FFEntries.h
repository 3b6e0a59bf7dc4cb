/*
 * Turns lists of FFmpeg function names into typed tables of function pointers, through which the
 * program calls the libraries. A list is a macro that takes another macro X, so the same names are
 * expanded twice: here into the members of a slot struct, and in FFEntries.cpp into pairs of a
 * name and a store routine. FFRowEntryPoints hands those pairs out by row number, and the address
 * found for a name goes through its Store into the matching slot. Slots start out null, so a row
 * has to be loaded before anything calls through its table.
 */
#pragma once

// The engine's interface to the media libraries. Nothing links FFmpeg: every entry point that
// any part of the program calls is listed here, one X(name) per entry, in the list of the
// library that exports it, and is resolved at run time by the loader into a typed slot
// (decltype(&::name)). Call through the slot tables: FFAVCodec.avcodec_open2(...).
// A name added to a list is mandatory: a library that lacks it does not load. Each list keeps
// its version entry first and the rest in alphabetical order.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/eval.h>
#include <libavutil/fifo.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// Row 0: avcodec.
#define FF_AVCODEC_ENTRIES(X)                                                                      \
    X(avcodec_version)                                                                             \
    X(av_bsf_alloc)                                                                                \
    X(av_bsf_free)                                                                                 \
    X(av_bsf_get_by_name)                                                                          \
    X(av_bsf_init)                                                                                 \
    X(av_bsf_receive_packet)                                                                       \
    X(av_bsf_send_packet)                                                                          \
    X(av_codec_is_decoder)                                                                         \
    X(av_codec_is_encoder)                                                                         \
    X(av_codec_iterate)                                                                            \
    X(av_get_audio_frame_duration2)                                                                \
    X(av_get_exact_bits_per_sample)                                                                \
    X(av_new_packet)                                                                               \
    X(av_packet_alloc)                                                                             \
    X(av_packet_free)                                                                              \
    X(av_packet_get_side_data)                                                                     \
    X(av_packet_ref)                                                                               \
    X(av_packet_rescale_ts)                                                                        \
    X(av_packet_unref)                                                                             \
    X(avcodec_align_dimensions2)                                                                   \
    X(avcodec_alloc_context3)                                                                      \
    X(avcodec_close)                                                                               \
    X(avcodec_decode_subtitle2)                                                                    \
    X(avcodec_default_get_buffer2)                                                                 \
    X(avcodec_descriptor_get)                                                                      \
    X(avcodec_descriptor_get_by_name)                                                              \
    X(avcodec_encode_subtitle)                                                                     \
    X(avcodec_find_decoder)                                                                        \
    X(avcodec_find_decoder_by_name)                                                                \
    X(avcodec_find_encoder)                                                                        \
    X(avcodec_find_encoder_by_name)                                                                \
    X(avcodec_flush_buffers)                                                                       \
    X(avcodec_free_context)                                                                        \
    X(avcodec_get_class)                                                                           \
    X(avcodec_get_name)                                                                            \
    X(avcodec_open2)                                                                               \
    X(avcodec_parameters_copy)                                                                     \
    X(avcodec_parameters_from_context)                                                             \
    X(avcodec_parameters_to_context)                                                               \
    X(avcodec_receive_frame)                                                                       \
    X(avcodec_receive_packet)                                                                      \
    X(avcodec_send_frame)                                                                          \
    X(avcodec_send_packet)                                                                         \
    X(avcodec_string)                                                                              \
    X(avsubtitle_free)                                                                             \
    /* end of list */

// Row 1: avdevice.
#define FF_AVDEVICE_ENTRIES(X)                                                                     \
    X(avdevice_version)                                                                            \
    X(avdevice_register_all)                                                                       \
    /* end of list */

// Row 2: avfilter.
#define FF_AVFILTER_ENTRIES(X)                                                                     \
    X(avfilter_version)                                                                            \
    X(av_buffersink_get_ch_layout)                                                                 \
    X(av_buffersink_get_format)                                                                    \
    X(av_buffersink_get_frame_flags)                                                               \
    X(av_buffersink_get_frame_rate)                                                                \
    X(av_buffersink_get_h)                                                                         \
    X(av_buffersink_get_sample_aspect_ratio)                                                       \
    X(av_buffersink_get_sample_rate)                                                               \
    X(av_buffersink_get_time_base)                                                                 \
    X(av_buffersink_get_type)                                                                      \
    X(av_buffersink_get_w)                                                                         \
    X(av_buffersink_set_frame_size)                                                                \
    X(av_buffersrc_add_frame_flags)                                                                \
    X(av_buffersrc_close)                                                                          \
    X(av_buffersrc_get_nb_failed_requests)                                                         \
    X(avfilter_free)                                                                               \
    X(avfilter_get_by_name)                                                                        \
    X(avfilter_graph_alloc)                                                                        \
    X(avfilter_graph_alloc_filter)                                                                 \
    X(avfilter_graph_config)                                                                       \
    X(avfilter_graph_create_filter)                                                                \
    X(avfilter_graph_free)                                                                         \
    X(avfilter_graph_parse2)                                                                       \
    X(avfilter_graph_parse_ptr)                                                                    \
    X(avfilter_graph_request_oldest)                                                               \
    X(avfilter_graph_set_auto_convert)                                                             \
    X(avfilter_init_str)                                                                           \
    X(avfilter_inout_alloc)                                                                        \
    X(avfilter_inout_free)                                                                         \
    X(avfilter_link)                                                                               \
    X(avfilter_pad_get_name)                                                                       \
    X(avfilter_pad_get_type)                                                                       \
    /* end of list */

// Row 3: avformat.
#define FF_AVFORMAT_ENTRIES(X)                                                                     \
    X(avformat_version)                                                                            \
    X(av_codec_get_id)                                                                             \
    X(av_codec_get_tag2)                                                                           \
    X(av_dump_format)                                                                              \
    X(av_filename_number_test)                                                                     \
    X(av_find_best_stream)                                                                         \
    X(av_find_input_format)                                                                        \
    X(av_guess_codec)                                                                              \
    X(av_guess_format)                                                                             \
    X(av_interleaved_write_frame)                                                                  \
    X(av_pkt_dump_log2)                                                                            \
    X(av_read_frame)                                                                               \
    X(av_sdp_create)                                                                               \
    X(av_seek_frame)                                                                               \
    X(av_stream_get_codec_timebase)                                                                \
    X(av_stream_get_side_data)                                                                     \
    X(av_stream_new_side_data)                                                                     \
    X(av_write_trailer)                                                                            \
    X(avformat_alloc_context)                                                                      \
    X(avformat_alloc_output_context2)                                                              \
    X(avformat_close_input)                                                                        \
    X(avformat_find_stream_info)                                                                   \
    X(avformat_free_context)                                                                       \
    X(avformat_get_class)                                                                          \
    X(avformat_index_get_entries_count)                                                            \
    X(avformat_match_stream_specifier)                                                             \
    X(avformat_network_deinit)                                                                     \
    X(avformat_network_init)                                                                       \
    X(avformat_new_stream)                                                                         \
    X(avformat_open_input)                                                                         \
    X(avformat_query_codec)                                                                        \
    X(avformat_seek_file)                                                                          \
    X(avformat_transfer_internal_stream_timing_info)                                               \
    X(avformat_write_header)                                                                       \
    X(avio_check)                                                                                  \
    X(avio_closep)                                                                                 \
    X(avio_find_protocol_name)                                                                     \
    X(avio_flush)                                                                                  \
    X(avio_open2)                                                                                  \
    X(avio_read)                                                                                   \
    X(avio_seek)                                                                                   \
    X(avio_size)                                                                                   \
    X(avio_write)                                                                                  \
    /* end of list */

// Row 4: avutil.
#define FF_AVUTIL_ENTRIES(X)                                                                       \
    X(avutil_version)                                                                              \
    X(av_audio_fifo_alloc)                                                                         \
    X(av_audio_fifo_free)                                                                          \
    X(av_audio_fifo_read)                                                                          \
    X(av_audio_fifo_size)                                                                          \
    X(av_audio_fifo_write)                                                                         \
    X(av_buffer_create)                                                                            \
    X(av_channel_layout_compare)                                                                   \
    X(av_channel_layout_copy)                                                                      \
    X(av_channel_layout_default)                                                                   \
    X(av_channel_layout_describe)                                                                  \
    X(av_channel_layout_from_mask)                                                                 \
    X(av_channel_layout_from_string)                                                               \
    X(av_channel_layout_uninit)                                                                    \
    X(av_compare_ts)                                                                               \
    X(av_d2q)                                                                                      \
    X(av_default_item_name)                                                                        \
    X(av_dict_copy)                                                                                \
    X(av_dict_count)                                                                               \
    X(av_dict_free)                                                                                \
    X(av_dict_get)                                                                                 \
    X(av_dict_parse_string)                                                                        \
    X(av_dict_set)                                                                                 \
    X(av_dict_set_int)                                                                             \
    X(av_display_rotation_set)                                                                     \
    X(av_expr_eval)                                                                                \
    X(av_expr_free)                                                                                \
    X(av_expr_parse)                                                                               \
    X(av_expr_parse_and_eval)                                                                      \
    X(av_find_best_pix_fmt_of_2)                                                                   \
    X(av_find_nearest_q_idx)                                                                       \
    X(av_force_cpu_flags)                                                                          \
    X(av_frame_alloc)                                                                              \
    X(av_frame_copy)                                                                               \
    X(av_frame_copy_props)                                                                         \
    X(av_frame_free)                                                                               \
    X(av_frame_get_buffer)                                                                         \
    X(av_frame_is_writable)                                                                        \
    X(av_frame_make_writable)                                                                      \
    X(av_frame_move_ref)                                                                           \
    X(av_frame_ref)                                                                                \
    X(av_frame_unref)                                                                              \
    X(av_free)                                                                                     \
    X(av_freep)                                                                                    \
    X(av_gcd)                                                                                      \
    X(av_get_bytes_per_sample)                                                                     \
    X(av_get_cpu_flags)                                                                            \
    X(av_get_media_type_string)                                                                    \
    X(av_get_packed_sample_fmt)                                                                    \
    X(av_get_picture_type_char)                                                                    \
    X(av_get_pix_fmt)                                                                              \
    X(av_get_pix_fmt_name)                                                                         \
    X(av_get_sample_fmt)                                                                           \
    X(av_get_sample_fmt_name)                                                                      \
    X(av_gettime)                                                                                  \
    X(av_gettime_relative)                                                                         \
    X(av_image_alloc)                                                                              \
    X(av_image_check_size)                                                                         \
    X(av_image_copy)                                                                               \
    X(av_image_fill_arrays)                                                                        \
    X(av_image_get_buffer_size)                                                                    \
    X(av_log)                                                                                      \
    X(av_log_format_line2)                                                                         \
    X(av_log_get_level)                                                                            \
    X(av_log_set_callback)                                                                         \
    X(av_log_set_level)                                                                            \
    X(av_malloc)                                                                                   \
    X(av_mallocz)                                                                                  \
    X(av_max_alloc)                                                                                \
    X(av_opt_find)                                                                                 \
    X(av_opt_get)                                                                                  \
    X(av_opt_get_int)                                                                              \
    X(av_opt_set)                                                                                  \
    X(av_opt_set_dict)                                                                             \
    X(av_opt_set_int)                                                                              \
    X(av_parse_cpu_caps)                                                                           \
    X(av_parse_ratio)                                                                              \
    X(av_parse_time)                                                                               \
    X(av_parse_video_rate)                                                                         \
    X(av_parse_video_size)                                                                         \
    X(av_pix_fmt_desc_get)                                                                         \
    X(av_realloc)                                                                                  \
    X(av_reduce)                                                                                   \
    X(av_rescale)                                                                                  \
    X(av_rescale_delta)                                                                            \
    X(av_rescale_q)                                                                                \
    X(av_rescale_q_rnd)                                                                            \
    X(av_sample_fmt_is_planar)                                                                     \
    X(av_samples_alloc)                                                                            \
    X(av_samples_get_buffer_size)                                                                  \
    X(av_strdup)                                                                                   \
    X(av_strerror)                                                                                 \
    X(av_usleep)                                                                                   \
    /* end of list */

// Row 5: swresample.
#define FF_SWRESAMPLE_ENTRIES(X)                                                                   \
    X(swresample_version)                                                                          \
    X(swr_alloc)                                                                                   \
    X(swr_alloc_set_opts2)                                                                         \
    X(swr_convert)                                                                                 \
    X(swr_free)                                                                                    \
    X(swr_get_class)                                                                               \
    X(swr_get_delay)                                                                               \
    X(swr_get_out_samples)                                                                         \
    X(swr_init)                                                                                    \
    X(swr_set_channel_mapping)                                                                     \
    X(swr_set_compensation)                                                                        \
    /* end of list */

// Row 6: swscale.
#define FF_SWSCALE_ENTRIES(X)                                                                      \
    X(swscale_version)                                                                             \
    X(sws_alloc_context)                                                                           \
    X(sws_freeContext)                                                                             \
    X(sws_getContext)                                                                              \
    X(sws_get_class)                                                                               \
    X(sws_init_context)                                                                            \
    X(sws_scale)                                                                                   \
    X(sws_scale_frame)                                                                             \
    /* end of list */

// Row 7: the C library. The engine needs nothing of it on Linux; the row loads trivially.
#define FF_LIBC_ENTRIES(X) /* end of list */

namespace engine {

// For swscale_version this gives decltype(&::swscale_version) swscale_version = nullptr; so the
// slot has the exact pointer type that the library header declares, and a call with unsuitable
// arguments does not compile. The leading :: picks the global function, not the member of the same
// name that is being declared. The operand of decltype is not evaluated, so naming the function
// here leaves no reference for the linker to resolve. The macro brings its own semicolon, which is
// why the entries of a list stand side by side without separators.
#define FF_DECLARE_SLOT(name) decltype(&::name) name = nullptr;
// Slots for codecs, packets and bitstream filters. The prefix of a name does not tell its table:
// av_packet_alloc and av_bsf_init are here because avcodec exports them, while av_frame_alloc,
// which the same decoding code needs, is in TFFAVUtil, and av_codec_get_id is in TFFAVFormat. The
// compiler does not check the choice of list, since decltype finds the global declaration wherever
// the name stands.
struct TFFAVCodec {
    // Expands to one member per entry, in list order. The same list also builds kAVCodec, so a
    // line added to it yields both the slot and its store routine, and nothing has to be edited
    // here. The name must be declared by one of the headers included above, or decltype stops the
    // build; a function from another FFmpeg header needs that include as well, inside the extern
    // "C" block.
    FF_AVCODEC_ENTRIES(FF_DECLARE_SLOT)
};
// avdevice_register_all makes the capture and playback devices known to avformat, so it has to be
// called through this table before a device is looked up with FFAVFormat.av_find_input_format or
// av_guess_format. Both tables are therefore needed for device input or output.
struct TFFAVDevice {
    // The two members become unsigned (*)(void) for avdevice_version and void (*)(void) for
    // avdevice_register_all. Small as it is, the library has its own struct, because a store
    // routine names its table and a row stands for one library.
    FF_AVDEVICE_ENTRIES(FF_DECLARE_SLOT)
};
// Slots for filter graphs and for their two ends, the buffer source that takes frames in and the
// buffer sink that gives them out. Just the variants with flags are listed for moving frames. With
// flags 0, av_buffersrc_add_frame_flags takes over the reference held by a reference-counted frame
// and leaves the frame blank; a caller that still needs the frame passes
// AV_BUFFERSRC_FLAG_KEEP_REF. av_buffersink_get_frame_flags with flags 0 is the plain way to take
// a frame out.
struct TFFAVFilter {
    // The two parse routines treat the open ends of a graph differently: avfilter_graph_parse_ptr
    // takes the caller's lists and updates them, while avfilter_graph_parse2 returns new lists of
    // what is still unlinked. In both cases the lists left over belong to the caller and go to
    // avfilter_inout_free. avfilter_graph_config comes after the linking and before the first
    // frame, and avfilter_graph_free also frees the filters inside the graph.
    FF_AVFILTER_ENTRIES(FF_DECLARE_SLOT)
};
// Slots for containers, their streams and byte input and output. The avio_ names belong here
// because avformat exports them, and so do av_codec_get_id and av_codec_get_tag2, which search the
// tag tables of container formats. Release depends on how a context was made: avformat_close_input
// ends one from avformat_open_input, while one from avformat_alloc_output_context2 goes to
// avformat_free_context, which does not close a file opened with avio_open2; avio_closep does
// that.
struct TFFAVFormat {
    // An output uses these slots in a fixed order: avformat_new_stream for the streams, avio_open2
    // where the format writes to a file, avformat_write_header, av_interleaved_write_frame for the
    // packets, and av_write_trailer at the end. The header call may change the time base of a
    // stream, so packet times are converted to the base found after it, for which
    // av_packet_rescale_ts is in the avcodec table.
    FF_AVFORMAT_ENTRIES(FF_DECLARE_SLOT)
};
// Slots for what the other libraries share: frames, dictionaries, options, channel layouts, time
// arithmetic, logging and memory. Code that works with a decoder, a filter graph or a scaler
// therefore usually needs this table too. Memory that came from av_malloc or from a library call
// that uses it goes back through av_free or av_freep, not through free of the C library, because
// the allocators need not match.
struct TFFAVUtil {
    // decltype copies variable arguments too, so av_log stays callable as void (*)(void*, int,
    // const char*, ...). Inline helpers of the FFmpeg headers need no slot unless they call an
    // exported function themselves. av_err2str is such a case: it goes through
    // av_make_error_string, which calls av_strerror directly and would need it at link time.
    // Calling FFAVUtil.av_strerror with a buffer of the caller avoids that reference.
    FF_AVUTIL_ENTRIES(FF_DECLARE_SLOT)
};
// A resampler is set up with swr_alloc_set_opts2, or with swr_alloc and the av_opt_ slots of
// TFFAVUtil, and then needs swr_init before swr_convert. swr_set_channel_mapping has to come
// before swr_init, which reads the mapping. After a change of the options swr_init must run again.
struct TFFSwResample {
    // The number of samples out differs from the number in when the rate changes, and some stay
    // inside the resampler. For example, 1024 samples from 48000 to 44100 Hz make 940.8, so the
    // output needs room for 941 and for what was held back earlier. swr_get_out_samples gives an
    // upper bound for that buffer, swr_get_delay tells how much is still inside, and swr_convert
    // with null input drains it at the end.
    FF_SWRESAMPLE_ENTRIES(FF_DECLARE_SLOT)
};
// There are two ways to a scaler here. sws_getContext takes sizes, pixel formats and flags and
// returns a context that is ready for use, or null on failure. sws_alloc_context returns a bare
// context, whose options are set through the av_opt_ slots of TFFAVUtil before sws_init_context.
struct TFFSwScale {
    // Members keep the library's spelling, capitals included, as in sws_freeContext, because the
    // same text is the symbol name that is looked up. That function takes the context pointer
    // itself, so the caller's variable keeps its old value afterwards and has to be reset by hand;
    // swr_free takes the address of the pointer and sets it to null.
    FF_SWSCALE_ENTRIES(FF_DECLARE_SLOT)
};
#undef FF_DECLARE_SLOT

// The process-wide slot tables, filled while a row is loaded and cleared when it is unloaded.
extern TFFAVCodec FFAVCodec;
// A slot is a plain pointer with no lock, and a call through a table reads it at that moment.
// Storing or clearing slots must therefore not overlap with calls on other threads: a row is
// loaded before the threads that use it start, and unloaded after they have ended.
extern TFFAVDevice FFAVDevice;
// The tables do not check anything on a call, and calling a null slot is undefined behaviour. Code
// that may run while a row is not loaded has to compare the slot with nullptr first, for example
// FFAVDevice.avdevice_register_all before registering the devices.
extern TFFAVFilter FFAVFilter;
// The store routines write to this object by name, not to a TFFAVFormat given to them. A copy of
// the struct would keep the addresses it had when it was copied and would miss a later load or
// unload, so callers should use the table itself and not hold on to a copy or to single slots.
extern TFFAVFormat FFAVFormat;
// Some calls in this table change state of the whole process, among them av_log_set_level,
// av_log_set_callback, av_force_cpu_flags and av_max_alloc. A value set for one task thus holds
// for the others as well. A log callback runs on whichever thread logs, so it must cope with
// several threads at once, and its code must stay valid while it is set.
extern TFFAVUtil FFAVUtil;
// swr_alloc_set_opts2 takes channel layouts as AVChannelLayout structs, not as bit masks, in line
// with the av_channel_layout_ slots of FFAVUtil. Such a struct may own memory, so it is copied
// with av_channel_layout_copy and released with av_channel_layout_uninit; a plain assignment would
// leave two structs sharing one allocation.
extern TFFSwResample FFSwResample;
// sws_scale works on plane pointers and line sizes, which FFAVUtil.av_image_fill_arrays can set up
// for a flat buffer, and sws_scale_frame on whole frames from FFAVUtil.av_frame_alloc. A scaling
// context keeps working state between calls, so one context must not be used by two threads at the
// same time.
extern TFFSwScale FFSwScale;

// One entry point of a row: its name and the routine that stores an address in its slot.
struct TFFEntryPoint {
    // The exact exported symbol, made from the list entry with #name. It is a string literal, so
    // it lives as long as the program and must not be freed, and it can be kept or put into an
    // error message without a copy.
    const char* Name;
    // Takes the untyped address that a symbol lookup gives and casts it to the slot's own type.
    // For the entry avcodec_open2, Store(p) sets FFAVCodec.avcodec_open2 to p. The lambda behind
    // it names the global table and captures nothing, which is what lets it convert to a plain
    // function pointer. Nothing is checked: null is stored as null, which clears the slot, and the
    // address of another function would later be called with the wrong signature, so Name and
    // Store have to come from the same entry.
    void (*Store)(void* address);
};

// The entry points of a library row (0 avcodec ... 7 the C library), in list order.
const TFFEntryPoint* FFRowEntryPoints(int row, int& count);

} // namespace engine
