#!/usr/bin/env bash
# Installs the Debian packages KTV builds, runs and tests with.
# Idempotent: prints nothing and changes nothing when every package is present.
# As root it installs what is missing; otherwise it names the missing packages and fails.
set -euo pipefail

packages=(
  # build tools
  build-essential cmake ninja-build pkg-config ccache mold
  # toolkit and graphics
  libwxgtk3.2-dev libglew-dev libgl-dev libglu1-mesa-dev libxss-dev libxrandr-dev
  libimgui-dev libstb-dev fonts-font-awesome fonts-dejavu-core
  # media
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavdevice-dev
  libfreeimage-dev libjpeg-dev libsnappy-dev libsquish-dev libpoppler-cpp-dev liblzf-dev liblz4-dev zlib1g-dev
  # audio
  portaudio19-dev libsoundtouch-dev
  # 3D mapping
  libopencv-dev libglm-dev libtinyobjloader-dev
  # IO and protocols
  libportmidi-dev liboscpack-dev libasio-dev libftdi1-dev libcwiid-dev libcurl4-openssl-dev
  # documents, scripting and expressions
  libtinyxml-dev duktape-dev libmuparser-dev
  # the settings password's salted hash (libcrypto)
  libssl-dev
  # the PJLink login digest (MD5)
  nettle-dev
  # console of projsim; its optional host effects run xset (x11-xserver-utils) and pactl
  libncurses-dev pulseaudio-utils
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth libgl1-mesa-dri mesa-utils ffmpeg xdotool libxml2-utils liblo-tools zip strace
  edid-decode
  ffmpegthumbnailer imagemagick x11-xserver-utils libfftw3-dev soundstretch libxdamage-dev libxcomposite-dev stress-ng mpv
  openssl v4l-utils poppler-utils python3-yaswfp
  # the 3D models and the calibration checked by other programs
  assimp-utils librsvg2-bin python3-opencv
  # projsim's console run (tmux), its loopback checks (nc) and its benchmark's echo server (socat)
  tmux netcat-openbsd socat
  # the playlist print and the subtitle CSV files checked by other programs
  tidy csvkit
  # the CITP console of the tests decodes the server's JPEG pictures
  python3-pil
  # the CITP benchmark's JPEG peer (tjbench)
  libjpeg-turbo-progs
  # the timer's run under a faked wall clock
  faketime
  # the fuzz build (clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
  clang-14 libclang-rt-14-dev libfuzzer-14-dev
  # the source format that make test checks and make format applies
  clang-format-14
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "KTV needs these Debian packages; install them as root:" >&2
  echo "  apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "Installing ${#missing[@]} Debian packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >/dev/null
apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
