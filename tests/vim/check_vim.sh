#!/bin/sh
# Loads the Vim files of editors/vim into a bare vim (no user set-up) on
# sample.ov and checks file-type detection and the syntax items (check.vim).
# Usage: check_vim.sh REPO
set -u
repo=$1
here=$(cd "$(dirname "$0")" && pwd)
command -v vim >/dev/null || { echo "FAIL vim is not installed"; exit 1; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
echo "missing" >"$out"
vim -es -u NONE -i NONE -N \
    --cmd "set rtp^=$repo/editors/vim" \
    -c 'filetype on' -c 'syntax on' \
    -c "let g:out = '$out'" \
    -c "edit $here/sample.ov" \
    -c "source $here/check.vim" </dev/null
status=$?
if [ $status -ne 0 ] || [ -s "$out" ]; then
    echo "FAIL vim exit status $status"
    sed 's/^/FAIL /' "$out"
    exit 1
fi
echo "vim files load; all syntax items found"
