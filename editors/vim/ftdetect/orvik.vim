" Orvik utility files: the file type for the *.ov sources of the orvik
" interpreter (internal-form files, *.ovi, are binary and get none).
autocmd BufRead,BufNewFile *.ov setfiletype orvik
