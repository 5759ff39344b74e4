# tg_video.webm: the messenger connection screen's loop, our own abstract
# pattern: rings of GStreamer's zone plate over a dark red, 174 x 200 (the
# place's 0.87 aspect), 16 frames a second; the rings move one period in 16
# frames, so the 2-second clip loops without a seam. VP9 video and a silent
# Opus track, as every clip we ship. Made with GStreamer's tools
# (gstreamer1.0-tools, -plugins-base, -plugins-good) by:
gst-launch-1.0 -e webmmux name=mux ! filesink location=tg_video.webm \
  compositor name=mix sink_1::alpha=0.4 ! video/x-raw,width=174,height=200,framerate=16/1 \
    ! videoconvert ! vp9enc deadline=1 target-bitrate=200000 ! mux. \
  videotestsrc num-buffers=32 pattern=solid-color foreground-color=0xff6e0c1c \
    ! video/x-raw,width=174,height=200,framerate=16/1 ! mix. \
  videotestsrc num-buffers=32 pattern=zone-plate kx2=24 ky2=24 kt=16 \
    ! video/x-raw,width=174,height=200,framerate=16/1 ! mix. \
  audiotestsrc num-buffers=96 samplesperbuffer=1000 wave=silence ! audio/x-raw,rate=48000,channels=1 \
    ! opusenc ! mux.
