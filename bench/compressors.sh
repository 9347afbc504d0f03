# Compressors of the benchmarks, sourced by bench/compression and bench/speed. A compressor
# is given as NAME or NAME:LEVEL, NAME one of gzip, zstd, xz, brotli; without a level gzip
# and xz run at -9, zstd at -19 and brotli at -q 11.

compressor_name() { echo "${1%%:*}"; }

compressor_level() {
  if [[ $1 == *:* ]]; then
    echo "${1#*:}"
  else
    case $1 in zstd) echo 19 ;; brotli) echo 11 ;; *) echo 9 ;; esac
  fi
}

# The level as the compressor's own option, e.g. -9 or -q 11.
compressor_flags() {
  case $(compressor_name "$1") in
    brotli) echo "-q $(compressor_level "$1")" ;;
    *) echo "-$(compressor_level "$1")" ;;
  esac
}

# What the tables and the picture call it: gzip -9, zstd -3, brotli -q 11.
compressor_label() { echo "$(compressor_name "$1") $(compressor_flags "$1")"; }

# Commands that read standard input and write standard output.
compress_command() {
  case $(compressor_name "$1") in
    zstd) echo "zstd $(compressor_flags "$1") -q -c" ;;
    *) echo "$(compressor_name "$1") $(compressor_flags "$1") -c" ;;
  esac
}
decompress_command() {
  case $(compressor_name "$1") in
    zstd) echo "zstd -d -q -c" ;;
    *) echo "$(compressor_name "$1") -d -c" ;;
  esac
}

# The Debian packages that hold the given compressors.
compressor_packages() {
  local named
  for named in "$@"; do
    case $(compressor_name "$named") in
      gzip | zstd | brotli) compressor_name "$named" ;;
      xz) echo xz-utils ;;
      *) echo "unknown compressor: $named" >&2; return 1 ;;
    esac
  done | sort -u
}

# The small text of the smoke runs: on every Debian system (base-files), about 35 kB.
smoke_text=/usr/share/common-licenses/GPL-3
