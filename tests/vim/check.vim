" Loaded by check_vim.sh with vim -es -u NONE: checks that the file type of
" sample.ov is detected and that its parts get the expected syntax items.
" Failures are written to the file in g:out; vim exits with 1 then.
let s:fail = []
if &filetype !=# 'orvik'
  call add(s:fail, 'filetype is "' . &filetype . '", not orvik')
endif
if !exists('b:current_syntax') || b:current_syntax !=# 'orvik'
  call add(s:fail, 'the orvik syntax was not loaded')
endif
" [line, text searched in that line, syntax item at its first character]
let s:cases = [
  \ [1, '#include', 'orvikInclude'],
  \ [1, '"lib', 'orvikIncludeFile'],
  \ [2, 'counts', 'orvikComment'],
  \ [2, 'TODO', 'orvikTodo'],
  \ [3, 'BEGIN', 'orvikPattern'],
  \ [3, 'FS', 'orvikVariable'],
  \ [3, '","', 'orvikString'],
  \ [3, "'x'", 'orvikCharacter'],
  \ [4, '~~', 'orvikOperator'],
  \ [4, '/^', 'orvikRegexDelim'],
  \ [4, '{_d}', 'orvikRegexName'],
  \ [4, '[#<', 'orvikRegexPaired'],
  \ [4, '[!a]', 'orvikRegexClass'],
  \ [4, '{2,3}', 'orvikRegexCount'],
  \ [4, '+[', 'orvikRegexSpecial'],
  \ [5, 'for', 'orvikStatement'],
  \ [5, 'printf', 'orvikFunction'],
  \ [5, 'strlwr', 'orvikFunction'],
  \ [5, '\n', 'orvikEscape'],
  \ ]
for [s:line, s:text, s:want] in s:cases
  let s:col = stridx(getline(s:line), s:text) + 1
  if s:col == 0
    call add(s:fail, 'line ' . s:line . ': no "' . s:text . '"')
    continue
  endif
  let s:got = synIDattr(synID(s:line, s:col, 1), 'name')
  if s:got !=# s:want
    call add(s:fail, 'line ' . s:line . ' "' . s:text . '": ' . s:got . ', expected ' . s:want)
  endif
endfor
" Internal-form files (*.ovi) are binary: no file type for them.
execute 'edit ' . fnameescape(tempname() . '.ovi')
if &filetype !=# ''
  call add(s:fail, 'a .ovi file got the file type "' . &filetype . '"')
endif
call writefile(s:fail, g:out)
if empty(s:fail)
  qall!
endif
cquit!
