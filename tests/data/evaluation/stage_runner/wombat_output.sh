#!/bin/sh
# Output with blank lines, padding, an undecodable byte, CR LF, two addresses and a
# last fragment without a line end.
printf 'first line\n\n   \n\377second  \r\n'
printf 'see https://a.example/x then http://b.example/y?q=1 more\n'
printf 'partial without end'
