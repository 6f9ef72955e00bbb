// Prints the time per frame of decoding a 640 x 360 Theora movie and of packing and
// uploading its planes (into the recording null RHI's textures).
#include <theora/theoradec.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/movie/theora/MoviePlayerTheora.h"
#include "engine/rhi/null/NullRHI.h"
#include "tests/fixtures/MovieWriter.h"

// Generates a 120-frame movie in memory and feeds its packets straight to libtheora, then hands
// each decoded picture to the movie player for upload. Header packets come first, because the
// decoder is allocated from what they fill in; the player's picture size and planes are set up
// next. Decoding and uploading are summed separately.
int main() {
  qenFixture::movieSpec_t spec;
  spec.audio = false;
  spec.frameWidth = 640;
  // Theora codes frames in multiples of 16, and 360 is not one, so the frame is 368 rows high; the
  // offset of 4 leaves four spare rows above and below the picture.
  spec.frameHeight = 368;
  spec.pictureWidth = 640;
  spec.pictureHeight = 360;
  spec.pictureY = 4;
  spec.frames = 120;
  std::vector<qenFixture::theoraPacket_t> packets;
  qenFixture::WriteMovie(spec, &packets);

  th_info info;
  th_comment comment;
  th_setup_info* setup = nullptr;
  th_info_init(&info);
  th_comment_init(&comment);
  auto asPacket = [](const qenFixture::theoraPacket_t& p) {
    ogg_packet op{};
    // The packet borrows the bytes without copying them, so the packets vector must outlive its
    // use. The cast is needed because ogg_packet holds a non-const pointer.
    op.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(p.bytes.data()));
    op.bytes = static_cast<long>(p.bytes.size());
    op.b_o_s = p.bos;
    op.e_o_s = p.eos;
    op.granulepos = p.granulePosition;
    op.packetno = p.packetNumber;
    return op;
  };
  size_t i = 0;
  for (; i < packets.size(); ++i) {
    ogg_packet op = asPacket(packets[i]);
    // The result is positive for a header and 0 at the first video packet. Breaking before the
    // increment leaves i on that packet, so the decode loop below starts with it.
    if (th_decode_headerin(&info, &comment, &setup, &op) <= 0) {
      break;
    }
  }
  th_dec_ctx* decoder = th_decode_alloc(&info, setup);
  // The decoder keeps no reference to the setup data, so it can be freed once allocation is done.
  th_setup_free(setup);

  qenRHI::UseNullAdapterForTests();
  qenMoviePlayerTheora& player = MoviePlayerTheora();
  qenTheoraDecodingState& state = player.GetState();
  state.m_pictureWidth = static_cast<int32_t>(info.pic_width);
  state.m_pictureHeight = static_cast<int32_t>(info.pic_height);
  state.m_theoraInfo.pic_x = info.pic_x;
  state.m_theoraInfo.pic_y = info.pic_y;
  player.CreatePlanes();

  double decodeSeconds = 0;
  double uploadSeconds = 0;
  int frames = 0;
  for (; i < packets.size(); ++i) {
    ogg_packet op = asPacket(packets[i]);
    const auto start = std::chrono::steady_clock::now();
    th_decode_packetin(decoder, &op, nullptr);
    th_ycbcr_buffer picture;
    // This fills in pointers to the decoder's own planes, not a copy, so the upload must finish
    // before the next packet is decoded.
    th_decode_ycbcr_out(decoder, picture);
    // One timestamp ends the decode span and starts the upload span, so no time falls between
    // them.
    const auto decoded = std::chrono::steady_clock::now();
    player.UploadPicture(picture);
    const auto uploaded = std::chrono::steady_clock::now();
    decodeSeconds += std::chrono::duration<double>(decoded - start).count();
    uploadSeconds += std::chrono::duration<double>(uploaded - decoded).count();
    ++frames;
  }
  std::printf("640 x 360 Theora, %d frames: decode %.3f ms/frame, pack and upload %.3f ms/frame\n", frames,
              decodeSeconds * 1000.0 / frames, uploadSeconds * 1000.0 / frames);
  th_decode_free(decoder);
  th_comment_clear(&comment);
  th_info_clear(&info);
  return 0;
}
